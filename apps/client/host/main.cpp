// client: the program the user starts. It opens the window with the app inside and owns the
// tray icon; a second start shows the running window instead.
#include <QApplication>
#include <cstdio>

#include "host_window.h"
#include "single_instance.h"

namespace {

QCoro::Task<> start(kestrune::host::HostWindow& host, int& exitCode) {
  if (!co_await host.createWindow(QStringLiteral("Kestrune"), QPoint(10, 10), QSize(460, 820))) {
    std::fprintf(stderr, "client: %s\n", qPrintable(host.errorString()));
    exitCode = 1;
    QCoreApplication::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("Kestrune"));
  application.setDesktopFileName(QStringLiteral("kestrune"));
  // The host decides when it ends: a hidden window with a tray icon is still running.
  application.setQuitOnLastWindowClosed(false);

  // The host exists before the instance name is taken, so a session that ends from then on
  // ends it in order.
  kestrune::host::HostWindow host(application.arguments().mid(1));
  host.setQuitOnClose(true);
  kestrune::host::SingleInstance instance;
  switch (instance.claim()) {
    case kestrune::host::SingleInstance::Claim::shownOther:
      return 0;
    case kestrune::host::SingleInstance::Claim::failed:
      // Still usable: only the second-start rule is lost.
      std::fprintf(stderr, "client: %s\n", qPrintable(instance.errorString()));
      break;
    case kestrune::host::SingleInstance::Claim::first:
      break;
  }
  QObject::connect(&instance, &kestrune::host::SingleInstance::showRequested, &host,
                   &kestrune::host::HostWindow::showAndFocus);
  int exitCode = 0;
  start(host, exitCode);
  int code = application.exec();
  return exitCode != 0 ? exitCode : code;
}
