#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QProcess>
#include <functional>
#include <memory>
#include <optional>

#include "deferred.h"
#include "vpn/line_splitter.h"
#include "vpn/vpn_status.h"

namespace kestrune::detail {

// One bridge child process: JSON request lines to its input, replies and status events from
// its output. Request ids start at 1 for every process.
class Bridge : public QObject, public std::enable_shared_from_this<Bridge> {
  Q_OBJECT
 public:
  Bridge(std::unique_ptr<QProcess> process, std::function<void(VpnStatus)> onStatus,
         std::function<void()> onClosed);
  ~Bridge() override;

  bool closed() const { return closed_; }
  QProcess* process() const { return process_.get(); }

  // Sends one request and waits for its reply's "result" (none when absent). On a bridge that
  // has ended it fails as the end did.
  QCoro::Task<std::optional<Json>> call(QString method, std::optional<Json> params);

 private:
  void readOutput();
  void line(const QByteArray& bytes);
  void outputEnded();
  QCoro::Task<> close();
  // The error that the end of the bridge gives its callers, by the child's exit code.
  static std::exception_ptr endError(int exitCode);

  std::unique_ptr<QProcess> process_;
  std::function<void(VpnStatus)> onStatus_;
  std::function<void()> onClosed_;
  QHash<qint64, Deferred<std::optional<Json>>> pending_;
  qint64 nextId_ = 0;
  bool closed_ = false;
  Deferred<int> exitCode_;  // resolved once the end has been read, -1 when unknown
  LineSplitter splitter_;
};

}  // namespace kestrune::detail
