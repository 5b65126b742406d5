#pragma once

#include <QHash>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "app.h"
#include "deferred.h"
#include "http_double.h"
#include "storage.h"

namespace kestrune::testing {

// A store in memory whose reads of the session token wait until `release()`, so the session
// stays loading for as long as a test needs.
class GatedStore : public KeyValueStore {
 public:
  explicit GatedStore(QHash<QString, QString> values, bool gated);
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;
  void release() { gate_.resolve(); }
  MemoryKeyValueStore memory;

 private:
  Deferred<> gate_;
};

// The app as the user starts it, in a fresh engine: the real container over a stored state, an
// account API double (update offers switchable, an account with an e-mail address, support
// answers), the scripted stand-in bridge, and a URL launcher that only records.
struct ShellRig {
  struct Options {
    QHash<QString, QString> stored;
    bool holdSession = false;  // the stored sign-in is not restored until released
    QByteArray update;         // the update answer; empty: none ("NOT_FOUND")
    QByteArray supportAnswerBy = "email";
  };
  explicit ShellRig(Options options);
  ~ShellRig();

  QByteArray update;
  QByteArray supportAnswerBy;
  HttpDouble api;
  QTemporaryDir dir;
  GatedStore* store = nullptr;  // owned by the container
  QList<QUrl> opened;
  QQmlEngine engine;
  RunningApp app;

  QQuickWindow* window() const { return app.window.get(); }
  // The key of the top-level screen the shell shows.
  QString screenKey() const;
  QQuickItem* currentScreen() const;
  QQuickItem* find(const QString& objectName) const;
  // Asks the API for the update again and waits for the answer.
  void recheckUpdate();
  // Presses a key in the window.
  void key(Qt::Key key);
  // Waits until the switcher holds one screen only, its transition over.
  bool settled() const;
};

}  // namespace kestrune::testing
