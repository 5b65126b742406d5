#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

#include "api/json_read.h"

namespace kestrune {

enum class ServerProtocol { reality, xhttp };
enum class AccessKind { trial, paid };

QString protocolName(ServerProtocol p);

// Where a server listens and the TLS name it presents.
struct ServerEndpoint {
  QString address;
  int port = 0;
  std::optional<QString> serverName;
  bool operator==(const ServerEndpoint&) const = default;
};

struct AppServer {
  QString id;
  QString name;
  std::optional<QString> countryCode;
  ServerProtocol protocol = ServerProtocol::reality;
  Json outbound;  // the engine's outbound, key order kept

  static AppServer fromJson(const Json& value);
  Json toJson() const;
  QString locationKey() const;
  // None when the outbound has no "vnext" peer; a part of the wrong kind is a JsonTypeError.
  std::optional<ServerEndpoint> endpoint() const;
  bool operator==(const AppServer&) const = default;
};

struct ComingSoonLocation {
  QString countryCode;
  QHash<QString, QString> names;
  static ComingSoonLocation fromJson(const Json& value);
  QString name(const QString& language) const;
};

struct AppServers {
  QList<AppServer> servers;
  QList<ComingSoonLocation> comingSoon;
  QList<QString> directRouting;

  static AppServers fromJson(const Json& value);
  // The first server of each location, in list order.
  QList<AppServer> locations() const;
};

struct AppSubscription {
  QDateTime expiresAt;
  AccessKind kind = AccessKind::trial;
  bool active = false;

  static AppSubscription fromJson(const Json& value);
  int daysLeft(const QDateTime& now) const;
};

struct AppMe {
  std::optional<QString> email;
  bool telegram = false;
  std::optional<QString> country;
  std::optional<AppSubscription> subscription;
  bool trialAvailable = false;
  static AppMe fromJson(const Json& value);
};

struct AppUpdate {
  QString version;
  QString minVersion;
  std::optional<QString> downloadPath;
  static AppUpdate fromJson(const Json& value);
};

struct Session {
  QString sessionToken;
  static Session fromJson(const Json& value);
};

struct TelegramLogin {
  QUrl botUrl;
  QString secret;
  QDateTime expiresAt;
  static TelegramLogin fromJson(const Json& value);
};

struct Device {
  QString id;
  std::optional<QString> platform;
  std::optional<QString> model;
  QDateTime addedAt;
  bool current = false;
  static Device fromJson(const Json& value);
};

struct Devices {
  qint64 limit = 0;
  QList<Device> devices;
  static Devices fromJson(const Json& value);
};

struct Country {
  QString code;
  QHash<QString, QString> names;
  qint64 trialDays = 0;
  bool featured = false;
  static Country fromJson(const Json& value);
  QString name(const QString& language) const;
};

struct Referral {
  QString link;
  qint64 invited = 0;
  qint64 rewarded = 0;
  qint64 days = 0;
  static Referral fromJson(const Json& value);
};

struct RedeemedCode {
  qint64 days = 0;
  QDateTime expiresAt;
  static RedeemedCode fromJson(const Json& value);
};

// Negative when a is older than b, zero when equal, positive when newer (three parts).
int compareVersions(const QString& a, const QString& b);

}  // namespace kestrune
