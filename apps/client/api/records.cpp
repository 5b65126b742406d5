/*
 * Turns JSON answers into typed records and holds the small rules computed from them. Each
 * fromJson first checks that its value is an object, then pulls the fields through the json_read
 * readers; nested records are built by their own fromJson. The first bad field throws, so a caller
 * gets a whole record or none. Some fields are read only to check them and are not kept.
 */
#include "api/records.h"

#include <QSet>
#include <QStringList>

namespace kestrune {

using namespace json_read;

namespace {

// Tries the asked language, then English, then falls back to the code, so a name is found even
// when the map is empty.
QString localizedName(const QHash<QString, QString>& names, const QString& language,
                      const QString& code) {
  if (auto it = names.constFind(language); it != names.constEnd()) return *it;
  if (auto it = names.constFind("en"); it != names.constEnd()) return *it;
  return code;
}

// The kind-checked member of a part of the outbound: nullptr when missing or null.
const Json* part(const Json& obj, const char* key, bool (Json::*kind)() const noexcept,
                 const char* expected) {
  // Missing and null pass as nullptr, leaving the caller to decide; only a present value of
  // another kind throws.
  const Json* v = field(obj, key);
  if (v && !(v->*kind)()) throw JsonTypeError(std::string("\"") + key + "\": expected " + expected);
  return v;
}

}  // namespace

QString protocolName(ServerProtocol p) { return p == ServerProtocol::xhttp ? "xhttp" : "reality"; }

AppServer AppServer::fromJson(const Json& value) {
  const Json& obj = object(value, "server");
  AppServer s;
  s.id = requireString(obj, "id");
  s.name = requireString(obj, "name");
  s.countryCode = optionalString(obj, "countryCode");
  // Unlike the other fields, a missing, unknown or non-text protocol is not an error: it reads as
  // reality. The match is exact, so "XHTTP" also gives reality.
  const Json* protocol = field(obj, "protocol");
  s.protocol = protocol && protocol->is_string() && *protocol == "xhttp" ? ServerProtocol::xhttp
                                                                         : ServerProtocol::reality;
  s.outbound = requireObject(obj, "outbound");
  return s;
}

// The inverse of fromJson: reading the result back gives an equal server. Json keeps insertion
// order, so the order of these assignments is the order of the keys in the written text.
Json AppServer::toJson() const {
  Json j = Json::object();
  j["id"] = id.toStdString();
  j["name"] = name.toStdString();
  j["countryCode"] = countryCode ? Json(countryCode->toStdString()) : Json(nullptr);
  j["protocol"] = protocolName(protocol).toStdString();
  j["outbound"] = outbound;
  return j;
}

// Without a country the key starts with the bar, as in "|Berlin", so it stays apart from
// "DE|Berlin".
QString AppServer::locationKey() const { return countryCode.value_or(QString()) + "|" + name; }

// Walks settings, vnext, first peer, and gives up with none as soon as a step is missing. Only the
// first peer is read; later ones are ignored, whatever their kind.
std::optional<ServerEndpoint> AppServer::endpoint() const {
  const Json* settings = part(outbound, "settings", &Json::is_object, "an object");
  if (!settings) return std::nullopt;
  const Json* vnext = part(*settings, "vnext", &Json::is_array, "a list");
  if (!vnext || vnext->empty()) return std::nullopt;
  const Json& peer = (*vnext)[0];
  if (!peer.is_object()) throw JsonTypeError("\"vnext\": expected objects");
  const Json* address = part(peer, "address", &Json::is_string, "a text");
  const Json* port = part(peer, "port", &Json::is_number_integer, "an integer");
  if (!address || !port) return std::nullopt;
  ServerEndpoint ep;
  ep.address = QString::fromStdString(address->get<std::string>());
  ep.port = static_cast<int>(port->get<std::int64_t>());
  if (const Json* stream = part(outbound, "streamSettings", &Json::is_object, "an object")) {
    // The reality settings win when present, even if they hold no server name; the TLS settings
    // are looked at only when the former are missing or null.
    const Json* tls = part(*stream, "realitySettings", &Json::is_object, "an object");
    if (!tls) tls = part(*stream, "tlsSettings", &Json::is_object, "an object");
    if (tls) {
      if (const Json* name = part(*tls, "serverName", &Json::is_string, "a text")) {
        QString text = QString::fromStdString(name->get<std::string>());
        // An empty name counts as no name, so serverName stays unset.
        if (!text.isEmpty()) ep.serverName = text;
      }
    }
  }
  return ep;
}

ComingSoonLocation ComingSoonLocation::fromJson(const Json& value) {
  const Json& obj = object(value, "comingSoon");
  return ComingSoonLocation{requireString(obj, "countryCode"), requireTextMap(obj, "names")};
}

QString ComingSoonLocation::name(const QString& language) const {
  return localizedName(names, language, countryCode);
}

AppServers AppServers::fromJson(const Json& value) {
  const Json& obj = object(value, "servers answer");
  AppServers s;
  // One bad server fails the whole list; entries are not skipped.
  for (const Json& item : requireList(obj, "servers")) s.servers.append(AppServer::fromJson(item));
  // The coming-soon list may be missing or null and then stays empty, while the other two lists
  // are required.
  if (const Json* soon = field(obj, "comingSoon")) {
    if (!soon->is_array()) throw JsonTypeError("\"comingSoon\": expected a list");
    for (const Json& item : *soon) s.comingSoon.append(ComingSoonLocation::fromJson(item));
  }
  for (const Json& rule : requireList(obj, "directRouting")) {
    s.directRouting.append(text(rule, "directRouting"));
  }
  // Checked but not kept: an answer without a valid date-time here is refused.
  requireDateTime(obj, "expiresAt");
  return s;
}

// Keeps the first server for each location key and drops later ones. Servers 1 and 2 both at
// "DE|Berlin" give one entry, server 1.
QList<AppServer> AppServers::locations() const {
  QSet<QString> seen;
  QList<AppServer> result;
  for (const AppServer& s : servers) {
    QString key = s.locationKey();
    if (seen.contains(key)) continue;
    seen.insert(key);
    result.append(s);
  }
  return result;
}

AppSubscription AppSubscription::fromJson(const Json& value) {
  const Json& obj = object(value, "subscription");
  AppSubscription s;
  s.expiresAt = requireDateTime(obj, "expiresAt");
  const Json* kind = field(obj, "kind");
  // Only the exact text "PAID" gives paid; anything else, including "paid" or a missing kind,
  // falls back to trial.
  s.kind = kind && kind->is_string() && *kind == "PAID" ? AccessKind::paid : AccessKind::trial;
  s.active = requireBool(obj, "active");
  // Required to be a text, though the record does not keep it.
  requireString(obj, "country");
  return s;
}

// Drops the seconds, then rounds whole minutes up to days. 47:59:59 is 2879 minutes, and (2879 +
// 1439) / 1440 gives 2; 48:01 is 2881 minutes and gives 3. Less than a full minute left gives 0,
// as does a past date.
int AppSubscription::daysLeft(const QDateTime& now) const {
  qint64 ms = now.msecsTo(expiresAt);
  if (ms < 0) return 0;
  qint64 minutes = ms / 60000;
  return static_cast<int>((minutes + 1439) / 1440);
}

AppMe AppMe::fromJson(const Json& value) {
  const Json& obj = object(value, "account");
  AppMe me;
  me.email = optionalString(obj, "email");
  me.telegram = optionalBool(obj, "telegram", false);
  me.country = optionalString(obj, "country");
  requireString(obj, "language");
  // A missing or null subscription leaves the field empty; a present one must be complete or the
  // whole account fails.
  if (const Json* sub = field(obj, "subscription"))
    me.subscription = AppSubscription::fromJson(*sub);
  me.trialAvailable = requireBool(obj, "trialAvailable");
  return me;
}

AppUpdate AppUpdate::fromJson(const Json& value) {
  const Json& obj = object(value, "update");
  return AppUpdate{requireString(obj, "version"), requireString(obj, "minVersion"),
                   optionalString(obj, "downloadPath")};
}

Session Session::fromJson(const Json& value) {
  const Json& obj = object(value, "session");
  Session s{requireString(obj, "sessionToken")};
  requireDateTime(obj, "expiresAt");
  return s;
}

TelegramLogin TelegramLogin::fromJson(const Json& value) {
  const Json& obj = object(value, "telegram login");
  TelegramLogin t;
  QString url = requireString(obj, "botUrl");
  // Strict mode makes QUrl reject malformed text instead of repairing it, so the validity check
  // below can catch it.
  t.botUrl = QUrl(url, QUrl::StrictMode);
  if (!t.botUrl.isValid()) throw JsonFormatError("\"botUrl\": not a URI");
  t.secret = requireString(obj, "secret");
  t.expiresAt = requireDateTime(obj, "expiresAt");
  return t;
}

Device Device::fromJson(const Json& value) {
  const Json& obj = object(value, "device");
  Device d;
  d.id = requireString(obj, "id");
  d.platform = optionalString(obj, "platform");
  d.model = optionalString(obj, "model");
  // The value is dropped; the call still throws when it is present and not a text.
  optionalString(obj, "osVersion");
  d.addedAt = requireDateTime(obj, "addedAt");
  d.current = requireBool(obj, "current");
  return d;
}

Devices Devices::fromJson(const Json& value) {
  const Json& obj = object(value, "devices");
  Devices d;
  d.limit = requireInt(obj, "limit");
  for (const Json& item : requireList(obj, "devices")) d.devices.append(Device::fromJson(item));
  return d;
}

Country Country::fromJson(const Json& value) {
  const Json& obj = object(value, "country");
  Country c;
  c.code = requireString(obj, "code");
  requireString(obj, "flag");
  c.names = requireTextMap(obj, "names");
  c.trialDays = requireInt(obj, "trialDays");
  c.featured = requireBool(obj, "featured");
  return c;
}

QString Country::name(const QString& language) const {
  return localizedName(names, language, code);
}

Referral Referral::fromJson(const Json& value) {
  const Json& obj = object(value, "referral");
  Referral r;
  std::optional<QString> link = optionalString(obj, "botLink");
  // The web link is used only when the bot link is missing or null. An empty bot link counts as
  // present, and one of another kind throws before this point.
  if (!link) link = optionalString(obj, "webLink");
  if (!link) throw JsonTypeError("\"botLink\"/\"webLink\": expected a text");
  r.link = *link;
  r.invited = requireInt(obj, "invited");
  r.rewarded = requireInt(obj, "rewarded");
  r.days = requireInt(obj, "days");
  return r;
}

RedeemedCode RedeemedCode::fromJson(const Json& value) {
  const Json& obj = object(value, "code");
  return RedeemedCode{requireInt(obj, "days"), requireDateTime(obj, "expiresAt")};
}

// Compares numerically part by part, so 0.1.10 is newer than 0.1.9. Missing or non-numeric parts
// count as 0, and parts after the third are ignored. Only the sign of the result has meaning; its
// size is the difference of the first unequal parts.
int compareVersions(const QString& a, const QString& b) {
  QStringList pa = a.split('.'), pb = b.split('.');
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    int x = i < pa.size() ? pa[i].toInt(&ok) : 0;
    if (!ok) x = 0;
    int y = i < pb.size() ? pb[i].toInt(&ok) : 0;
    if (!ok) y = 0;
    if (x != y) return x - y;
  }
  return 0;
}

}  // namespace kestrune
