#pragma once

#include <QCoro/QCoroTask>
#include <QQuickWindow>
#include <memory>

#include "services.h"

class QQmlEngine;

namespace kestrune {

// The user interface running in an engine: the service container and its root window, VpnApp.
// The window goes first, so no binding outlives the controllers it reads.
struct RunningApp {
  std::unique_ptr<Services> services;
  std::unique_ptr<QQuickWindow> window;
};

// The app's entry: builds the service container, makes it reachable to every screen of
// `engine` (AppScope, the texts, the design module) and creates VpnApp, hidden; the caller
// shows it. A failure of the container ends start-up with that error before any screen
// exists; a root that does not load fails with std::runtime_error.
QCoro::Task<RunningApp> startApp(QQmlEngine& engine, ServiceParts parts = {});

// Where the root component is (one place: the resource prefix of QML modules moves in later
// Qt versions).
QUrl vpnAppUrl();

}  // namespace kestrune
