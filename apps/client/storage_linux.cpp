// Linux: the Secret Service through QtKeychain when one runs on the session bus, otherwise an
// owner-only file in the per-user data folder.
#include <qt6keychain/keychain.h>

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QStandardPaths>

#include "file_store.h"
#include "storage.h"

namespace kestrune {
namespace {

// Entries are filed under this service name, so changing it would leave those already stored out
// of reach.
constexpr auto kService = "Kestrune";

// The coroutine resumes from the job's own `finished` signal, so deleting the job directly could
// destroy it while it is still emitting.
struct LaterDeleter {
  void operator()(QObject* o) const { o->deleteLater(); }
};
using JobPtr = std::unique_ptr<QKeychain::Job, LaterDeleter>;

class KeychainKeyValueStore : public KeyValueStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override {
    auto* job = new QKeychain::ReadPasswordJob(kService);
    // Jobs delete themselves after finishing by default, but the error and text are read after
    // that point, so `hold` owns the job instead.
    job->setAutoDelete(false);
    JobPtr hold(job);
    job->setKey(key);
    // Only queues the work on the event loop, so `finished` cannot fire before the next line waits
    // for it.
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job->error() != QKeychain::NoError) fail("read", job);
    co_return job->textData();
  }

  QCoro::Task<> write(QString key, QString value) override {
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setAutoDelete(false);
    JobPtr hold(job);
    job->setKey(key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError) fail("write", job);
  }

  QCoro::Task<> remove(QString key) override {
    auto* job = new QKeychain::DeletePasswordJob(kService);
    job->setAutoDelete(false);
    JobPtr hold(job);
    job->setKey(key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    // A missing entry counts as success, as the KeyValueStore interface demands.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
      fail("delete", job);
    }
  }

 private:
  // The message names the action and the key but leaves out the value.
  [[noreturn]] static void fail(const char* what, QKeychain::Job* job) {
    throw StorageError(std::string("store: ") + what + " " + job->key().toStdString() + ": " +
                       job->errorString().toStdString());
  }
};

// True only if the name has an owner on the bus now; a service that is installed but not started
// counts as absent.
bool secretServiceRuns() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  return bus.interface()->isServiceRegistered("org.freedesktop.secrets").value();
}

}  // namespace

SecureKeyValueStore::SecureKeyValueStore() {
  // A path in the variable forces the file store even where the Secret Service runs. An empty
  // variable counts as unset.
  if (qEnvironmentVariableIsEmpty("KESTRUNE_STORE_FILE") && secretServiceRuns()) {
    backend_ = std::make_unique<KeychainKeyValueStore>();
    backendName_ = "secret-service";
    return;
  }
  QString path = qEnvironmentVariable("KESTRUNE_STORE_FILE");
  if (path.isEmpty()) {
    path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           "/kestrune/store.json";
  }
  backend_ = std::make_unique<FileKeyValueStore>(path);
  backendName_ = "file";
}

}  // namespace kestrune
