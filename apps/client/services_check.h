#pragma once

#include <QCoro/QCoroTask>
#include <QVariantMap>
#include <optional>

#include "diagnostics/server_check.h"

namespace kestrune {

class Services;

// What one connection check found, from the user's own network.
struct CheckFindings {
  bool serviceOk = false;  // the account refresh and the server list both answered
  bool mirror = false;     // the API answered through a fallback address
  std::optional<QList<ServerCheck>> checks;  // none when it did not get that far

  CheckAdvice advice() const { return adviceFor(checks); }
  // The body of the report sent to the provider.
  Json report(const QString& platform) const;
  // For screens: {"serviceOk", "mirror", "advice" ("allOk", "someBlocked", "allBlocked",
  // "noService"), "checks": null or [{"name", "countryCode", "protocol", "result" ("ok",
  // "unreachable", "tls_failed", "timeout"), "ms"}]}.
  QVariantMap toMap() const;
};

QString checkAdviceName(CheckAdvice advice);

// Refreshes the account, loads the server list and probes every server of it; a step that
// fails ends the check there, and what was found so far is the finding.
QCoro::Task<CheckFindings> runConnectionCheck(Services& services);

}  // namespace kestrune
