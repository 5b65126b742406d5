#pragma once

#include <QObject>
#include <QStringList>
#include <optional>

#include "api/api_client.h"
#include "deferred.h"
#include "storage.h"
#include "vpn/geo_data.h"
#include "vpn/vpn_engine.h"

namespace kestrune {

// Why the last connect attempt failed, for the user.
enum class VpnProblem {
  deviceLimit,
  noAccess,
  network,
  other,
  noServers,
  serviceNotRunning,
  unavailable,
  connectFailed,
};

// What the app knows about the VPN connection, and the user's connection wishes. Emits
// `changed` at every step that listeners must see.
class VpnController : public QObject {
  Q_OBJECT
 public:
  VpnController(ApiClient& api, VpnEngine& engine, KeyValueStore& store, GeoData& geoData,
                QObject* parent = nullptr);

  const VpnStatus& status() const { return status_; }
  const std::optional<AppServers>& servers() const { return servers_; }
  const std::optional<QString>& location() const { return location_; }
  const std::optional<AppServer>& server() const { return server_; }
  const QStringList& directRules() const { return directRules_; }
  bool adsBlocked() const { return adsBlocked_; }
  bool blockAds() const { return blockAds_; }
  bool autoConnect() const { return autoConnect_; }
  const QStringList& favourites() const { return favourites_; }
  const QStringList& recent() const { return recent_; }
  std::optional<VpnProblem> problem() const { return problem_; }
  const std::optional<Devices>& limitDevices() const { return limitDevices_; }
  bool busy() const { return busy_; }
  const Deferred<>& ready() const { return ready_; }

  QCoro::Task<> load();
  QCoro::Task<> connect();
  QCoro::Task<> disconnect();
  QCoro::Task<> toggle();
  QCoro::Task<> setBlockAds(bool value);
  QCoro::Task<> setAutoConnect(bool value);
  QCoro::Task<> chooseLocation(std::optional<QString> key);
  QCoro::Task<> toggleFavourite(QString key);
  bool isFavourite(const QString& key) const { return favourites_.contains(key); }
  QCoro::Task<AppServers> loadServers();
  static QList<AppServer> serversToTry(const AppServers& servers,
                                       const std::optional<QString>& location);
  QCoro::Task<> reconnectIfKeysChanged();
  QCoro::Task<Devices> devices();
  QCoro::Task<Devices> removeDevice(QString id);
  QCoro::Task<> forget();
  void dismissProblem();

  // The session text handed to the service with a start.
  static QString sessionText(const AppServer& server, const QStringList& directRules,
                             const QStringList& blockRules);

 signals:
  void changed();

 private:
  QCoro::Task<> _connect();
  QCoro::Task<> settleAfterFailure();
  void applyStatus(const VpnStatus& status);
  QCoro::Task<> firstStatus();
  QCoro::Task<> reconnect();
  void _onStatus(const VpnStatus& status);
  void _restoreSession(const std::optional<QString>& session);
  QCoro::Task<> _writeFlag(QString key, bool value);
  QCoro::Task<QStringList> _readList(QString key);
  QCoro::Task<> storeQuietly(QString key, std::optional<QString> value);
  void notify() { emit changed(); }

  ApiClient& api_;
  VpnEngine& engine_;
  KeyValueStore& store_;
  GeoData& geoData_;

  VpnStatus status_;
  std::optional<AppServers> servers_;
  std::optional<QString> location_;
  std::optional<AppServer> server_;
  QStringList directRules_;
  bool adsBlocked_ = false;
  bool blockAds_ = false;
  bool autoConnect_ = true;
  QStringList favourites_;
  QStringList recent_;
  std::optional<VpnProblem> problem_;
  std::optional<Devices> limitDevices_;
  bool busy_ = false;
  // Whether the running attempt has sent a start, and the reports seen during it (ignored ones
  // included), so a failed attempt can settle on the service's own state.
  bool startSent_ = false;
  quint64 reports_ = 0;
  VpnStatus lastReport_;
  Deferred<> ready_;
};

}  // namespace kestrune
