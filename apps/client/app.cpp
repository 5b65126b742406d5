/*
 * Starts the user interface: awaits the service container, prepares the engine, then creates the
 * root window. The order matters, because the root's bindings may look up the services and texts
 * as soon as it is created.
 */
#include "app.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <stdexcept>

#include "app_scope.h"
#include "design_engine.h"

// Static QML plugins must be imported by name, or the linker may leave them out.
Q_IMPORT_QML_PLUGIN(Kestrune_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Kestrune_ScreensPlugin)
Q_IMPORT_QML_PLUGIN(Kestrune_ShellPlugin)

namespace kestrune {

QUrl vpnAppUrl() { return QUrl(QStringLiteral("qrc:/Kestrune/Shell/VpnApp.qml")); }

namespace {

// Number and date formats and the toolkit's own controls follow the language of the texts.
void followLanguage(QQmlEngine& engine, Services& services) {
  auto apply = [&engine, &services] {
    QLocale::setDefault(QLocale(services.language()));
    engine.setUiLanguage(services.language());
  };
  // Sets the language once now, as the signal reports only later changes; the engine is the
  // context, so the connection ends with it.
  apply();
  QObject::connect(&services, &Services::languageChanged, &engine, apply);
}

}  // namespace

QCoro::Task<RunningApp> startApp(QQmlEngine& engine, ServiceParts parts) {
  RunningApp app;
  app.services = co_await Services::create(std::move(parts));
  ui::installDesign(engine);
  AppScope::install(engine, *app.services);
  followLanguage(engine, *app.services);

  QQmlComponent component(&engine, vpnAppUrl());
  std::unique_ptr<QObject> root(component.create());
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  if (!window) {
    throw std::runtime_error("app: the root did not load: " +
                             component.errorString().toStdString());
  }
  // Ownership passes to app.window; without the release both pointers would delete the window.
  root.release();
  app.window.reset(window);
  co_return app;
}

}  // namespace kestrune
