/*
 * Turns a connection check into a JSON report and a map for QML, and runs the check itself.
 * runConnectionCheck fills one CheckFindings step by step, so a failure keeps what was set before
 * it. report() and toMap() only read that struct, and toMap() works out the advice from the checks
 * when it is called.
 */
#include "services_check.h"

#include <QVariantList>

#include "config.h"
#include "services.h"

namespace kestrune {

QString checkAdviceName(CheckAdvice advice) {
  switch (advice) {
    case CheckAdvice::allOk:
      return "allOk";
    case CheckAdvice::someBlocked:
      return "someBlocked";
    case CheckAdvice::allBlocked:
      return "allBlocked";
    case CheckAdvice::noService:
      break;
  }
  return "noService";
}

Json CheckFindings::report(const QString& platform) const {
  Json results = Json::array();
  if (checks) {
    for (const ServerCheck& c : *checks) results.push_back(c.toReport());
  }
  Json body = Json::object();
  body["platform"] = platform.toStdString();
  body["appVersion"] = kAppVersion;
  // The report states the opposite of mirror: the first address in use gives true.
  body["mainDomain"] = !mirror;
  body["results"] = results;
  return body;
}

QVariantMap CheckFindings::toMap() const {
  // Stays an invalid QVariant when nothing was probed, which keeps "not checked" apart from an
  // empty list.
  QVariant rows;
  if (checks) {
    QVariantList list;
    for (const ServerCheck& c : *checks) {
      list.append(QVariantMap{
          {"name", c.server.name},
          {"countryCode", c.server.countryCode ? QVariant(*c.server.countryCode) : QVariant()},
          {"protocol", protocolName(c.server.protocol)},
          {"result", checkResultWireName(c.result)},
          {"ms", c.ms ? QVariant(*c.ms) : QVariant()}});
    }
    rows = list;
  }
  return QVariantMap{{"serviceOk", serviceOk},
                     {"mirror", mirror},
                     {"advice", checkAdviceName(advice())},
                     {"checks", rows}};
}

QCoro::Task<CheckFindings> runConnectionCheck(Services& services) {
  CheckFindings found;
  try {
    co_await services.session().refresh();
    AppServers servers = co_await services.vpn().loadServers();
    // Set before the probes, so serviceOk stays true even if checkServers throws and checks
    // remains empty.
    found.serviceOk = true;
    found.checks = co_await checkServers(servers.servers);
  } catch (const std::exception&) {
    // Stops at the first step that fails.
  }
  // Read after the try block, so it is filled in on failure too. Index 0 is the first configured
  // address.
  found.mirror = services.api().activeIndex() != 0;
  co_return found;
}

}  // namespace kestrune
