#include "vpn/bridge.h"

#include <QCoro/QCoroProcess>

#include "core/common/control_names.h"

namespace kestrune::detail {

Bridge::Bridge(std::unique_ptr<QProcess> process, std::function<void(VpnStatus)> onStatus,
               std::function<void()> onClosed)
    : process_(std::move(process)), onStatus_(std::move(onStatus)), onClosed_(std::move(onClosed)) {
  // A child that has already ended is no error here: its output is still read to its end
  // below, and its exit code decides how callers fail.
  if (process_->processChannelMode() != QProcess::SeparateChannels ||
      (process_->openMode() & QIODevice::ReadWrite) != QIODevice::ReadWrite) {
    throw std::logic_error("stdio is not connected");
  }
  process_->setReadChannel(QProcess::StandardOutput);
  connect(process_.get(), &QProcess::readyReadStandardOutput, this, &Bridge::readOutput);
  // Standard error is read and thrown away.
  connect(process_.get(), &QProcess::readyReadStandardError, this,
          [this] { process_->readAllStandardError(); });
  // Qt 6.4 gives no signal when only the output ends; the end shows as the child's exit (the
  // bridge program ends with either of its streams). readChannelFinished covers later Qts.
  connect(process_.get(), &QProcess::readChannelFinished, this, &Bridge::outputEnded);
  connect(process_.get(), &QProcess::finished, this, &Bridge::outputEnded);
  // Output that arrived while the process was being started, or an end already reached.
  QMetaObject::invokeMethod(
      this,
      [this] {
        readOutput();
        if (process_->state() == QProcess::NotRunning) outputEnded();
      },
      Qt::QueuedConnection);
}

Bridge::~Bridge() {
  if (process_ && process_->state() != QProcess::NotRunning) {
    // The bridge ends with its input; give it a moment before the handle goes.
    process_->disconnect(this);
    process_->closeWriteChannel();
    process_->waitForFinished(1000);
  }
}

QCoro::Task<std::optional<Json>> Bridge::call(QString method, std::optional<Json> params) {
  if (closed_) {
    Deferred<int> ended = exitCode_;
    std::rethrow_exception(endError(co_await ended));
  }
  const qint64 id = ++nextId_;
  Deferred<std::optional<Json>> reply;
  pending_.insert(id, reply);
  Json request = Json::object();
  request["id"] = id;
  request["method"] = method.toStdString();
  if (params) request["params"] = std::move(*params);
  QByteArray bytes = QByteArray::fromStdString(request.dump());
  bytes.append('\n');
  // A child that has gone away makes this write fail; its end fails the reply instead.
  process_->write(bytes);
  co_return co_await reply;
}

void Bridge::readOutput() {
  const QByteArray chunk = process_->readAllStandardOutput();
  for (const QByteArray& l : splitter_.feed(chunk)) line(l);
}

void Bridge::line(const QByteArray& bytes) {
  // A line that is not UTF-8 is a stream error, and those are ignored.
  if (!isValidUtf8(bytes)) return;
  Json message = Json::parse(bytes.toStdString(), nullptr, false);
  if (message.is_discarded() || !message.is_object()) return;

  if (auto ev = message.find("event"); ev != message.end() && *ev == control::kEventStatus) {
    VpnStatus status;
    try {
      auto it = message.find("status");
      status = VpnStatus::fromMap(it == message.end() ? nullptr : &*it);
    } catch (const std::exception&) {
      return;
    }
    onStatus_(status);
    return;
  }

  auto idIt = message.find("id");
  if (idIt == message.end() || !idIt->is_number_integer()) return;
  auto pendingIt = pending_.find(idIt->get<qint64>());
  if (pendingIt == pending_.end()) return;
  Deferred<std::optional<Json>> reply = *pendingIt;
  pending_.erase(pendingIt);

  if (auto err = message.find("error"); err != message.end() && err->is_object()) {
    std::optional<QString> code, text;
    if (auto c = err->find("code"); c != err->end() && c->is_string()) {
      code = QString::fromStdString(c->get<std::string>());
    }
    if (auto m = err->find("message"); m != err->end() && m->is_string()) {
      text = QString::fromStdString(m->get<std::string>());
    }
    if (code == QLatin1String(control::kErrorUnavailable)) {
      reply.fail(VpnUnavailable(text.value_or(*code)));
    } else {
      reply.fail(VpnStartFailed());
    }
    return;
  }
  auto result = message.find("result");
  reply.resolve(result == message.end() ? std::optional<Json>() : std::optional<Json>(*result));
}

void Bridge::outputEnded() {
  if (closed_) return;
  closed_ = true;
  readOutput();
  if (auto rest = splitter_.finish()) line(*rest);
  close();
}

QCoro::Task<> Bridge::close() {
  // The engine may drop this bridge while the exit code is awaited.
  std::shared_ptr<Bridge> self = shared_from_this();
  int exitCode = -1;
  if (process_->state() != QProcess::NotRunning) {
    co_await qCoro(process_.get()).waitForFinished(std::chrono::seconds(2));
  }
  if (process_->state() == QProcess::NotRunning && process_->exitStatus() == QProcess::NormalExit) {
    exitCode = process_->exitCode();
  }
  exitCode_.resolve(exitCode);
  auto waiting = std::move(pending_);
  pending_.clear();
  for (auto& reply : waiting) reply.reject(endError(exitCode));
  onClosed_();
}

std::exception_ptr Bridge::endError(int exitCode) {
  // Exit code 3: the bridge found no service listening.
  if (exitCode == 3) return std::make_exception_ptr(VpnServiceNotRunning());
  return std::make_exception_ptr(VpnUnavailable("The VPN service stopped"));
}

}  // namespace kestrune::detail
