#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace kestrune::host {

// One host per user: the first one to claim the name listens on a local socket in the user's
// runtime directory; a later one asks it to show its window and leaves.
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // `directory`: where the socket and its lock live (the user's runtime directory by default).
  explicit SingleInstance(QString directory = {}, QObject* parent = nullptr);
  ~SingleInstance() override;

  enum class Claim { first, shownOther, failed };
  // First: this process is the one; it now listens. shownOther: a running host was asked to
  // show its window. failed: neither (the error is in errorString()).
  Claim claim();
  QString errorString() const { return error_; }
  QString socketPath() const;

 signals:
  // A later start asked for the window.
  void showRequested();

 private:
  bool askRunning(int timeoutMs);
  void readRequest(class QLocalSocket* socket);

  QString directory_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer server_;
  QString error_;
};

}  // namespace kestrune::host
