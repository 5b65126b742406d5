#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <optional>
#include <stdexcept>

#include "api/json_read.h"

namespace kestrune {

enum class VpnState { disconnected, connecting, connected, disconnecting };

QString vpnStateName(VpnState s);

struct VpnStatus {
  VpnState state = VpnState::disconnected;
  std::optional<QDateTime> since;
  std::optional<QString> session;

  // Reads the status object of the service; none reads as an empty object. Throws
  // JsonTypeError for a value that is not an object, a non-integer "since" or a non-text
  // "session".
  static VpnStatus fromMap(const Json* value);
  static const VpnStatus& disconnectedStatus();
  bool operator==(const VpnStatus&) const = default;
};

struct TrafficCounters {
  qint64 up = 0;
  qint64 down = 0;
  static TrafficCounters fromMap(const Json& object);
  bool operator==(const TrafficCounters&) const = default;
};

// The service can't be reached or has gone away.
class VpnUnavailable : public std::exception {
 public:
  explicit VpnUnavailable(QString message)
      : message(std::move(message)), what_(this->message.toStdString()) {}
  QString message;
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string what_;
};

// The bridge reported that no service listens.
class VpnServiceNotRunning : public VpnUnavailable {
 public:
  VpnServiceNotRunning() : VpnUnavailable(QStringLiteral("The VPN service isn\u2019t running")) {}
};

// The service answered with an error other than "UNAVAILABLE".
class VpnStartFailed : public std::exception {
 public:
  const char* what() const noexcept override { return "the VPN start failed"; }
};

}  // namespace kestrune

Q_DECLARE_METATYPE(kestrune::VpnStatus)
