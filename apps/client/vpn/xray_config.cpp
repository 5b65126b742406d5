/*
 * Turns one server record and two rule lists into a single JSON tree. The helpers make the shapes
 * that repeat, and buildXrayConfig fills the sections from top to bottom. Keys are added in the
 * order they are dumped, and the engine tries routing rules in array order, so both orders are
 * part of the result. No state is kept between calls.
 */
#include "vpn/xray_config.h"

namespace kestrune {
namespace {

Json textList(const QStringList& items) {
  Json list = Json::array();
  for (const QString& s : items) list.push_back(s.toStdString());
  return list;
}

// The key names the matcher, and its place between "type" and "outboundTag" shows in the dump: key
// "ip" with ["geoip:private"] and "direct" gives
// {"type":"field","ip":["geoip:private"],"outboundTag":"direct"}.
Json fieldRule(const char* key, Json value, const char* outboundTag) {
  Json rule = Json::object();
  rule["type"] = "field";
  rule[key] = std::move(value);
  rule["outboundTag"] = outboundTag;
  return rule;
}

Json outbound(const char* tag, const char* protocol) {
  Json o = Json::object();
  o["tag"] = tag;
  o["protocol"] = protocol;
  return o;
}

}  // namespace

Json buildXrayConfig(const AppServer& server, const QStringList& directRules,
                     const QStringList& blockRules) {
  // Address and domain matchers need separate rules, because conditions within one rule must all
  // hold. A direct rule without the "geoip:" prefix counts as a domain. blockRules is not split,
  // so its entries must be domain matchers.
  QStringList ipRules, domainRules;
  for (const QString& rule : directRules) {
    (rule.startsWith("geoip:") ? ipRules : domainRules).append(rule);
  }

  Json config = Json::object();
  config["log"] = Json::object();
  config["log"]["loglevel"] = "warning";
  config["log"]["access"] = "none";
  config["dns"] = Json::object();
  config["dns"]["servers"] = Json::array({"1.1.1.1", "8.8.8.8"});
  config["dns"]["queryStrategy"] = "UseIPv4";

  Json tun = Json::object();
  tun["tag"] = "tun";
  tun["port"] = 0;
  tun["protocol"] = "tun";
  tun["settings"] = Json::object();
  tun["settings"]["name"] = "xray0";
  tun["settings"]["MTU"] = 1500;
  tun["sniffing"] = Json::object();
  tun["sniffing"]["enabled"] = true;
  tun["sniffing"]["destOverride"] = Json::array({"http", "tls", "quic"});
  // The sniffed host name only picks the route; the connection still goes to its original address.
  tun["sniffing"]["routeOnly"] = true;
  config["inbounds"] = Json::array({tun});

  // operator[] on an existing key assigns in place, so a "tag" keeps its position.
  Json proxy = server.outbound.is_object() ? server.outbound : Json::object();
  proxy["tag"] = "proxy";
  config["outbounds"] = Json::array({proxy, outbound("direct", "freedom"),
                                     outbound("block", "blackhole"), outbound("dns-out", "dns")});

  Json rules = Json::array();
  Json dns = Json::object();
  dns["type"] = "field";
  dns["inboundTag"] = Json::array({"tun"});
  dns["network"] = "udp";
  dns["port"] = 53;
  dns["outboundTag"] = "dns-out";
  rules.push_back(dns);
  rules.push_back(
      fieldRule("ip",
                Json::array({"0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8",
                             "169.254.0.0/16", "172.16.0.0/12", "192.168.0.0/16", "224.0.0.0/4",
                             "255.255.255.255/32", "::1/128", "fc00::/7", "fe80::/10", "ff00::/8"}),
                "direct"));
  // Blocking comes before the direct lists, so a domain in both is blocked. An empty list adds no
  // rule.
  if (!blockRules.isEmpty()) rules.push_back(fieldRule("domain", textList(blockRules), "block"));
  if (!domainRules.isEmpty()) rules.push_back(fieldRule("domain", textList(domainRules), "direct"));
  if (!ipRules.isEmpty()) rules.push_back(fieldRule("ip", textList(ipRules), "direct"));

  config["routing"] = Json::object();
  // A domain that matches no rule is resolved and the rules are tried again with its address,
  // which lets the "ip" rules apply to it.
  config["routing"]["domainStrategy"] = "IPIfNonMatch";
  config["routing"]["rules"] = std::move(rules);
  return config;
}

}  // namespace kestrune
