/*
 * Creates the window through a coroutine and turns the outcome into a text, running the event loop
 * meanwhile so that the coroutine can resume.
 */
#include "host_start.h"

#include <QDeadlineTimer>
#include <QTest>
#include <optional>

#include "host_window.h"

namespace kestrune::demo {

QString openHostWindow(host::HostWindow& host, int timeoutMs) {
  std::optional<bool> created;
  auto create = [&]() -> QCoro::Task<> {
    created =
        co_await host.createWindow(QStringLiteral("Kestrune"), QPoint(10, 10), QSize(460, 820));
  };
  create();
  QDeadlineTimer deadline(timeoutMs);
  while (!created && !deadline.hasExpired()) QTest::qWait(20);
  if (!created) return QStringLiteral("no window in time");
  if (!*created) return host.errorString();
  // Adds a second, so the exposure gets some time even when creating the window used up the
  // deadline.
  if (!QTest::qWaitForWindowExposed(host.window(), int(deadline.remainingTime()) + 1000)) {
    return QStringLiteral("the window was not shown");
  }
  return {};
}

}  // namespace kestrune::demo
