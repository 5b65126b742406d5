/*
 * Drives the VPN engine from the user's choices and the server list, and keeps the status, problem
 * and preferences the screens show. connect() fetches servers, prepares the rule files and tries
 * candidates one by one, while the engine's reports arrive separately through _onStatus(). During
 * an attempt `busy_` blocks a second one and holds back "disconnected" reports, and
 * settleAfterFailure() then decides where a failed attempt leaves the status. Changes to location,
 * ad blocking or devices are applied to a live tunnel by reconnecting.
 */
#include "state/vpn_controller.h"

#include "vpn/xray_config.h"

namespace kestrune {
namespace {

constexpr auto kAdsRule = "geosite:category-ads-all";

// Codes not listed here become `other`, so a new API code still shows a problem.
VpnProblem problemFor(const QString& code) {
  if (code == "DEVICE_LIMIT_REACHED") return VpnProblem::deviceLimit;
  if (code == "NO_ACCESS") return VpnProblem::noAccess;
  if (code == "NETWORK") return VpnProblem::network;
  return VpnProblem::other;
}

Json textList(const QStringList& items) {
  Json list = Json::array();
  for (const QString& s : items) list.push_back(s.toStdString());
  return list;
}

}  // namespace

VpnController::VpnController(ApiClient& api, VpnEngine& engine, KeyValueStore& store,
                             GeoData& geoData, QObject* parent)
    : QObject(parent), api_(api), engine_(engine), store_(store), geoData_(geoData) {
  // Subscribes before asking for the current status, so no report in between is lost. The call is
  // qualified because this class has its own connect().
  QObject::connect(&engine_, &VpnEngine::status, this, &VpnController::_onStatus);
  firstStatus();
}

// Started by the constructor and not awaited. `ready_` is resolved after a failure too, or
// reconnectIfKeysChanged() would wait forever.
QCoro::Task<> VpnController::firstStatus() {
  std::optional<VpnStatus> first;
  try {
    first = co_await engine_.current();
  } catch (...) {
    // The status stays disconnected until the service reports otherwise.
  }
  if (first) _onStatus(*first);
  ready_.resolve();
}

QCoro::Task<> VpnController::load() {
  location_ = co_await store_.read("location");
  std::optional<QString> blockAds = co_await store_.read("block_ads");
  // The two flags have opposite defaults: with nothing stored, ad blocking is off and auto-connect
  // is on.
  blockAds_ = blockAds == QStringLiteral("1");
  std::optional<QString> autoConnect = co_await store_.read("auto_connect");
  autoConnect_ = autoConnect != QStringLiteral("0");
  favourites_ = co_await _readList("favourite_locations");
  recent_ = co_await _readList("recent_locations");
  notify();
}

namespace {

// A stored JSON list of texts; anything else reads as empty.
QStringList parseList(const std::optional<QString>& text) {
  if (!text) return {};
  // With exceptions turned off, bad JSON comes back as a discarded value.
  Json list = Json::parse(text->toStdString(), nullptr, false);
  if (list.is_discarded() || !list.is_array()) return {};
  QStringList result;
  for (const Json& item : list) {
    // One item of another type empties the whole list, not just that item.
    if (!item.is_string()) return {};
    result.append(QString::fromStdString(item.get<std::string>()));
  }
  return result;
}

}  // namespace

QCoro::Task<QStringList> VpnController::_readList(QString key) {
  std::optional<QString> text = co_await store_.read(key);
  co_return parseList(text);
}

QCoro::Task<> VpnController::storeQuietly(QString key, std::optional<QString> value) {
  try {
    if (value) {
      co_await store_.write(key, *value);
    } else {
      co_await store_.remove(key);
    }
  } catch (const std::exception&) {
    // A failed preference write is not reported; the value holds for this run.
  }
}

// False is stored by removing the key, which load() reads as off.
QCoro::Task<> VpnController::_writeFlag(QString key, bool value) {
  // Locals, not temporaries, as arguments of co_await: GCC 12 destroys a conditional's
  // temporary twice in a coroutine.
  std::optional<QString> stored;
  if (value) stored = QStringLiteral("1");
  co_await storeQuietly(key, stored);
}

// The engine keeps this text with the tunnel, and _restoreSession() reads it back when a status
// carries it, so the key names must match there.
QString VpnController::sessionText(const AppServer& server, const QStringList& directRules,
                                   const QStringList& blockRules) {
  Json session = Json::object();
  session["server"] = server.toJson();
  session["directRules"] = textList(directRules);
  session["blockRules"] = textList(blockRules);
  return QString::fromStdString(session.dump());
}

// Runs one attempt, and does nothing while another is running. Expected failures end up in
// `problem_`; others are rethrown, but only after the status is settled and `busy_` is cleared, so
// the controller can be used again.
QCoro::Task<> VpnController::connect() {
  if (busy_) co_return;
  busy_ = true;
  startSent_ = false;
  problem_.reset();
  limitDevices_.reset();
  status_ = VpnStatus{VpnState::connecting, std::nullopt, std::nullopt};
  notify();
  std::exception_ptr failure;
  try {
    co_await _connect();
  } catch (...) {
    failure = std::current_exception();
  }
  // A failure the user can't act on is still shown, or the attempt would end without a word.
  if (failure && !problem_) problem_ = VpnProblem::other;
  // Skipped when a report has already moved the status on from "connecting".
  if (status_.state == VpnState::connecting && problem_) co_await settleAfterFailure();
  busy_ = false;
  notify();
  if (failure) std::rethrow_exception(failure);
}

// Leaves "connecting" after a failed attempt. Before any start the service was never asked to
// connect; after one, only the service knows where it stands (a stop on an idle service
// reports nothing, so waiting for a report could wait forever).
QCoro::Task<> VpnController::settleAfterFailure() {
  if (!startSent_) {
    applyStatus(VpnStatus::disconnectedStatus());
    co_return;
  }
  // If the count was 4 here and is 5 after the answer, `lastReport_` wins. That includes a
  // "disconnected" report that _onStatus() held back during the attempt.
  const quint64 seen = reports_;
  VpnStatus now = VpnStatus::disconnectedStatus();
  try {
    now = co_await engine_.current();
  } catch (...) {
    // An answer that can't be read counts as disconnected.
  }
  // A report that came while the answer was on its way is the newer word.
  applyStatus(reports_ == seen ? now : lastReport_);
}

// Returns normally both on success and on a known failure; the caller tells them apart by
// `problem_`.
QCoro::Task<> VpnController::_connect() {
  AppServers list;
  try {
    list = co_await loadServers();
  } catch (const ApiException& e) {
    problem_ = problemFor(e.code);
    limitDevices_ = e.devices;
    co_return;
  }
  QList<AppServer> candidates = serversToTry(list, location_);
  if (candidates.isEmpty()) {
    problem_ = VpnProblem::noServers;
    co_return;
  }
  QStringList wanted = list.directRouting;
  if (blockAds_) wanted.append(kAdsRule);
  GeoFiles files;
  try {
    files = co_await geoData_.prepare(wanted);
  } catch (const std::exception&) {
    problem_ = VpnProblem::other;
    co_return;
  }
  QStringList blockRules, directRules;
  // Sorts the rules that prepare() returned, not the ones asked for, so `adsBlocked_` below tells
  // whether the ads rule is really in the configuration.
  for (const QString& rule : files.rules)
    (rule == kAdsRule ? blockRules : directRules).append(rule);

  // Only a failed start moves on to the next candidate. A service that is not running or not
  // available ends the attempt at once.
  for (const AppServer& candidate : candidates) {
    QString config =
        QString::fromStdString(buildXrayConfig(candidate, directRules, blockRules).dump());
    QString session = sessionText(candidate, directRules, blockRules);
    try {
      // Set before the call, because a start that throws may still have reached the service, and
      // settleAfterFailure() must then ask it.
      startSent_ = true;
      co_await engine_.start(config, files.directory, candidate.name, session);
    } catch (const VpnServiceNotRunning&) {
      problem_ = VpnProblem::serviceNotRunning;
      co_return;
    } catch (const VpnUnavailable&) {
      problem_ = VpnProblem::unavailable;
      co_return;
    } catch (const VpnStartFailed&) {
      continue;
    }
    server_ = candidate;
    directRules_ = directRules;
    adsBlocked_ = !blockRules.isEmpty();
    co_return;
  }
  problem_ = VpnProblem::connectFailed;
}

// Servers of the chosen location, in list order. If none match, all servers are returned, so a
// location that has gone from the list doesn't prevent connecting.
QList<AppServer> VpnController::serversToTry(const AppServers& servers,
                                             const std::optional<QString>& location) {
  QList<AppServer> matching;
  if (location) {
    for (const AppServer& s : servers.servers) {
      if (s.locationKey() == *location) matching.append(s);
    }
  }
  return matching.isEmpty() ? servers.servers : matching;
}

// Also refreshes the list on show. API failures pass to the caller, and the old list stays.
QCoro::Task<AppServers> VpnController::loadServers() {
  AppServers list = co_await api_.servers();
  servers_ = list;
  notify();
  co_return list;
}

QCoro::Task<> VpnController::disconnect() { co_await engine_.stop(); }

QCoro::Task<> VpnController::reconnect() {
  co_await disconnect();
  co_await connect();
}

QCoro::Task<> VpnController::toggle() {
  // `busy_` counts as on, so a press during an attempt asks the engine to stop instead of being
  // ignored by connect().
  if (status_.state == VpnState::connected || status_.state == VpnState::connecting || busy_) {
    co_await disconnect();
  } else {
    co_await connect();
  }
}

// The flag is set before the reconnect because _connect() reads it when choosing rules.
QCoro::Task<> VpnController::setBlockAds(bool value) {
  blockAds_ = value;
  co_await _writeFlag("block_ads", value);
  notify();
  if (status_.state == VpnState::connected) co_await reconnect();
}

QCoro::Task<> VpnController::setAutoConnect(bool value) {
  autoConnect_ = value;
  notify();
  QString stored = value ? QStringLiteral("1") : QStringLiteral("0");
  co_await storeQuietly("auto_connect", stored);
}

// Without a key the choice is cleared and the recent list stays. Otherwise the key moves to the
// front and three are kept: from b, a, c, choosing a gives a, b, c, and choosing d gives d, b, a.
QCoro::Task<> VpnController::chooseLocation(std::optional<QString> key) {
  location_ = key;
  if (!key) {
    co_await storeQuietly("location", std::nullopt);
  } else {
    co_await storeQuietly("location", *key);
    QStringList recent{*key};
    for (const QString& k : recent_) {
      if (k != *key) recent.append(k);
    }
    recent_ = recent.mid(0, 3);
    co_await storeQuietly("recent_locations", QString::fromStdString(textList(recent_).dump()));
  }
  notify();
  if (status_.state == VpnState::connected) co_await reconnect();
}

QCoro::Task<> VpnController::toggleFavourite(QString key) {
  if (favourites_.contains(key)) {
    favourites_.removeAll(key);
  } else {
    favourites_.append(key);
  }
  notify();
  co_await storeQuietly("favourite_locations",
                        QString::fromStdString(textList(favourites_).dump()));
}

// Counts and keeps each report before the filter, since settleAfterFailure() needs the held-back
// ones too. "Disconnected" is not shown during an attempt, where the next candidate may still
// connect.
void VpnController::_onStatus(const VpnStatus& s) {
  ++reports_;
  lastReport_ = s;
  if (busy_ && s.state == VpnState::disconnected) return;
  applyStatus(s);
  notify();
}

void VpnController::applyStatus(const VpnStatus& s) {
  status_ = s;
  if (s.state == VpnState::disconnected) {
    server_.reset();
    // A tunnel that is up without a known server, as after a restart of the app, gets its details
    // from the session text.
    directRules_.clear();
  } else if (s.state == VpnState::connected && !server_) {
    _restoreSession(s.session);
  }
}

// Fields are filled as they are read, so a text with a good server but unreadable rules still
// gives the server.
void VpnController::_restoreSession(const std::optional<QString>& session) {
  if (!session) return;
  try {
    Json json = Json::parse(session->toStdString());
    server_ = AppServer::fromJson(json.at("server"));
    QStringList direct;
    for (const Json& rule : json.at("directRules"))
      direct.append(json_read::text(rule, "directRules"));
    directRules_ = direct;
    auto block = json.find("blockRules");
    // A text without "blockRules" is accepted and counts as no ad blocking.
    adsBlocked_ = block != json.end() && block->is_array() && !block->empty();
  } catch (const std::exception&) {
    // A session text from another version: keep what was read.
  }
}

// Reconnects when the server in use is gone from a fresh list or its outbound settings differ. It
// waits for the first status, since before that a running tunnel looks disconnected.
QCoro::Task<> VpnController::reconnectIfKeysChanged() {
  co_await ready_;
  if (busy_ || status_.state != VpnState::connected || !server_) co_return;
  AppServers list;
  try {
    list = co_await loadServers();
  } catch (const ApiException&) {
    co_return;
  }
  const std::string present = server_->outbound.dump();
  for (const AppServer& s : list.servers) {
    if (s.id == server_->id && s.outbound.dump() == present) co_return;
  }
  // Checked again because the tunnel may have gone down while the list was loading.
  if (status_.state == VpnState::connected) co_await reconnect();
}

QCoro::Task<Devices> VpnController::devices() { co_return co_await api_.devices(); }

QCoro::Task<Devices> VpnController::removeDevice(QString id) {
  Devices list = co_await api_.removeDevice(id);
  // The list is replaced only while a device-limit problem is showing; otherwise removing a device
  // would make one appear.
  if (limitDevices_) {
    limitDevices_ = list;
    notify();
  }
  if (status_.state == VpnState::connected) co_await reconnect();
  co_return list;
}

QCoro::Task<> VpnController::forget() { co_await engine_.forget(); }

// Clears only the message and its device list; the connection status stays as it is.
void VpnController::dismissProblem() {
  problem_.reset();
  limitDevices_.reset();
  notify();
}

}  // namespace kestrune
