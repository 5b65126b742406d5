// The end of a desktop session on Linux: the session manager (or logind) sends SIGTERM or
// SIGHUP; the handler only writes a byte, and the event loop does the rest.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "desktop_events.h"

namespace kestrune::host {
namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

void watchDesktop(QObject& context, DesktopEvents events) {
  if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
    return;
  }
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &context);
  QObject::connect(notifier, &QSocketNotifier::activated, &context,
                   [ending = std::move(events.sessionEnding)] {
                     char byte;
                     [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &byte, 1);
                     if (ending) ending();
                   });
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
}

void applyTitleBarTheme(QWindow&) {}

}  // namespace kestrune::host
