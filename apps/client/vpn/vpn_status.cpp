/*
 * Translates between the service's JSON and the client's status and traffic values. Missing fields
 * and unknown state names fall back to defaults, while a "since" or a counter of the wrong type
 * throws JsonTypeError, so callers must be ready for both outcomes.
 */
#include "vpn/vpn_status.h"

#include <cmath>

#include "core/common/control_names.h"

namespace kestrune {

QString vpnStateName(VpnState s) {
  switch (s) {
    case VpnState::disconnected:
      return control::kStateDisconnected;
    case VpnState::connecting:
      return control::kStateConnecting;
    case VpnState::connected:
      return control::kStateConnected;
    case VpnState::disconnecting:
      return control::kStateDisconnecting;
  }
  // Reached only by a value outside the enumerators. With no default label, a compiler can warn
  // when a new state lacks a case.
  return control::kStateDisconnected;
}

const VpnStatus& VpnStatus::disconnectedStatus() {
  static const VpnStatus status;
  return status;
}

VpnStatus VpnStatus::fromMap(const Json* value) {
  static const Json empty = Json::object();
  // An absent or null status is read as an empty object, which yields the default status instead
  // of an error.
  if (!value || value->is_null()) value = &empty;
  if (!value->is_object()) throw JsonTypeError("status: expected an object");
  VpnStatus status;
  if (auto it = value->find("state"); it != value->end() && it->is_string()) {
    // Names are matched through vpnStateName(), so both directions share one spelling. A new state
    // must join this list too, or its name would read as the default.
    for (VpnState s : {VpnState::disconnected, VpnState::connecting, VpnState::connected,
                       VpnState::disconnecting}) {
      if (*it == vpnStateName(s).toStdString()) status.state = s;
    }
  }
  if (const Json* since = json_read::field(*value, "since")) {
    if (!since->is_number_integer()) throw JsonTypeError("\"since\": expected an integer");
    status.since = QDateTime::fromMSecsSinceEpoch(since->get<std::int64_t>(), Qt::LocalTime);
  }
  status.session = json_read::optionalString(*value, "session");
  return status;
}

TrafficCounters TrafficCounters::fromMap(const Json& object) {
  auto read = [&](const char* key) -> qint64 {
    const Json* v = json_read::field(object, key);
    if (!v) return 0;
    if (!v->is_number()) throw JsonTypeError(std::string("\"") + key + "\": expected a number");
    // Drops the fraction toward zero: 7.9 becomes 7.
    if (v->is_number_float()) return static_cast<qint64>(std::trunc(v->get<double>()));
    return v->get<std::int64_t>();
  };
  return TrafficCounters{read("up"), read("down")};
}

}  // namespace kestrune
