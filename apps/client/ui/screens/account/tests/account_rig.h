#pragma once

#include <QHash>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <memory>

#include "api/api_client.h"
#include "app.h"
#include "sandbox_process.h"
#include "storage.h"

namespace kestrune::testing {

// The app as the user starts it, over the sandbox provider: the real container and window, a
// store in memory, the scripted stand-in bridge, and a URL launcher that only records.
struct AccountRig {
  struct Options {
    QStringList sandboxArguments;
    QHash<QString, QString> stored{{"intro_seen", "1"}};
    // Runs once the sandbox serves, before the app starts; gives the stored values instead.
    std::function<QHash<QString, QString>(AccountRig&)> prepare;
  };
  explicit AccountRig(Options options);
  ~AccountRig();

  SandboxProcess sandbox;
  QTemporaryDir dir;
  MemoryKeyValueStore* store = nullptr;  // owned by the container
  QList<QUrl> opened;
  QQmlEngine engine;
  RunningApp app;

  QQuickWindow* window() const { return app.window.get(); }
  QString screenKey() const;
  QQuickItem* currentScreen() const;
  // The first visible item of that name anywhere in the window, popups included.
  QQuickItem* find(const QString& objectName) const;
  // Runs a line of JavaScript with the window as `app`.
  QVariant run(const QString& code);
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {});
  void type(const QString& text);
  // Clicks the item's centre once it is shown, laid out, scrolled into view and at rest, with
  // no page sliding in or out.
  void click(QQuickItem* item);
  QPointF settledCentre(QQuickItem* item);

  // An API client of another device of the sandbox.
  std::unique_ptr<ApiClient> client(const QString& deviceId);
  // Signs a client in to the account of `email` through a confirmed Telegram login.
  void signInByTelegram(ApiClient& api, const QString& email);
};

}  // namespace kestrune::testing
