// kestrune-app: runs the app's user interface in a window of its own, until the window closes
// (the desktop host with the tray takes this place later).
#include <QGuiApplication>
#include <QQmlEngine>
#include <cstdio>

#include "app.h"

namespace {

QCoro::Task<> start(QQmlEngine& engine, kestrune::RunningApp& app, int& exitCode) {
  try {
    app = co_await kestrune::startApp(engine);
    app.window->show();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrune-app: %s\n", e.what());
    exitCode = 1;
    QCoreApplication::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("Kestrune"));
  int exitCode = 0;
  kestrune::RunningApp app;
  {
    QQmlEngine engine;
    start(engine, app, exitCode);
    int code = application.exec();
    app.window.reset();
    app.services.reset();
    if (exitCode == 0) exitCode = code;
  }
  return exitCode;
}
