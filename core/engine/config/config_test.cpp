/*
 * Checks load() against literal configuration texts: one with the full shape, one with little more
 * than what is required, and a table of wrong shapes. The first two tests confirm the load
 * succeeded and then compare the parsed fields, including defaults for absent keys. The table test
 * compares whole error messages, so a change of wording in the loader shows up here. The tests
 * share no state beyond the constant text and can run in any order.
 */
#include "core/engine/config/config.h"

#include <gtest/gtest.h>

namespace kestrune::engine::config {
namespace {

// What the app writes after the service vetted it.
constexpr const char* kAppConfig = R"({
  "dns": {"hosts": {"vpn.example": ["198.51.100.7"], "one.example": "203.0.113.1"},
          "queryStrategy": "UseIPv4", "servers": ["1.1.1.1", "8.8.8.8"]},
  "inbounds": [{"port": 0, "protocol": "tun", "settings": {"MTU": 1400, "name": "Kestrune"},
                "sniffing": {"destOverride": ["http", "tls", "quic"], "enabled": true,
                             "routeOnly": true},
                "tag": "tun"}],
  "log": {"access": "none", "dnsLog": false, "loglevel": "warning"},
  "outbounds": [
    {"protocol": "vless", "settings": {"vnext": [{"address": "vpn.example", "port": 443}]},
     "streamSettings": {"network": "tcp", "security": "reality",
                        "sockopt": {"domainStrategy": "UseIPv4", "interface": "eth0"}},
     "tag": "proxy"},
    {"protocol": "freedom", "streamSettings": {"sockopt": {"interface": "eth0"}}, "tag": "direct"},
    {"protocol": "blackhole", "tag": "block"},
    {"protocol": "dns", "tag": "dns-out", "futureKey": {"anything": 1}}
  ],
  "routing": {"domainStrategy": "IPIfNonMatch",
              "rules": [{"type": "field", "ip": ["geoip:private"], "outboundTag": "direct"}]}
})";

// Besides reading the known keys, this shows that an unknown one is tolerated: the last outbound
// carries "futureKey" and the load must still succeed. Turning unknown keys into errors would
// break this test.
TEST(ConfigLoad, ReadsTheWholeAdmittedShape) {
  auto c = load(kAppConfig);
  ASSERT_TRUE(c.ok()) << c.error().text();
  EXPECT_EQ(c->log.loglevel, "warning");
  EXPECT_EQ(c->dns.servers, (std::vector<std::string>{"1.1.1.1", "8.8.8.8"}));
  EXPECT_EQ(c->dns.hosts["vpn.example"], std::vector<std::string>{"198.51.100.7"});
  EXPECT_EQ(c->dns.hosts["one.example"], std::vector<std::string>{"203.0.113.1"});
  EXPECT_EQ(c->dns.queryStrategy, "UseIPv4");
  EXPECT_EQ(c->inbound.tag, "tun");
  EXPECT_EQ(c->inbound.name, "Kestrune");
  // The text spells the key "MTU" here and "mtu" in the next test; both must be read. 1400 differs
  // from the struct's default of 1500, so a key that was ignored would be noticed.
  EXPECT_EQ(c->inbound.mtu, 1400);
  EXPECT_TRUE(c->inbound.sniffing.enabled);
  EXPECT_TRUE(c->inbound.sniffing.routeOnly);
  EXPECT_EQ(c->inbound.sniffing.destOverride.size(), 3u);
  // ASSERT rather than EXPECT, because the lines below index into outbounds and must not run on a
  // shorter vector.
  ASSERT_EQ(c->outbounds.size(), 4u);
  EXPECT_EQ(c->outbounds[0].tag, "proxy");
  EXPECT_EQ(c->outbounds[0].protocol, "vless");
  // settings and streamSettings stay JSON, so a protocol's own keys are looked up in them by name,
  // while sockopt is also available as typed fields.
  EXPECT_EQ(c->outbounds[0].settings["vnext"][0]["port"], 443);
  EXPECT_EQ(c->outbounds[0].streamSettings["security"], "reality");
  EXPECT_EQ(c->outbounds[0].sockopt.interface, "eth0");
  EXPECT_EQ(c->outbounds[0].sockopt.domainStrategy, "UseIPv4");
  // The "direct" outbound has a sockopt with an interface but no domainStrategy, so the strategy
  // falls back to "AsIs".
  EXPECT_EQ(c->outbounds[1].sockopt.domainStrategy, "AsIs");
  // The "block" outbound has no streamSettings at all, which leaves the interface empty instead of
  // failing the load.
  EXPECT_EQ(c->outbounds[2].sockopt.interface, "");
  EXPECT_EQ(c->routing["domainStrategy"], "IPIfNonMatch");
  // The text has no statistics or policy, and the loader must not invent them: both optionals stay
  // unset until the runner fills them in.
  EXPECT_FALSE(c->stats.has_value());
  EXPECT_FALSE(c->policy.has_value());
}

// The inbound here has no tag, sniffing or routing beside it, and there is no "dns" or "log"
// section. The missing tag becomes "tun", and routing is still an object, so its reader needn't
// handle null.
TEST(ConfigLoad, DefaultsAndLowerCaseMtu) {
  auto c = load(R"({"inbounds": [{"protocol": "tun", "settings": {"name": "t0", "mtu": 9000}}],
                    "outbounds": [{"protocol": "freedom"}]})");
  ASSERT_TRUE(c.ok()) << c.error().text();
  EXPECT_EQ(c->inbound.tag, "tun");
  EXPECT_EQ(c->inbound.mtu, 9000);
  EXPECT_FALSE(c->inbound.sniffing.enabled);
  EXPECT_EQ(c->dns.queryStrategy, "UseIP");
  EXPECT_TRUE(c->routing.is_object());
}

// A wrong shape must come back as an error that names the place and, for a wrong type, both the
// expected and the found kind.
TEST(ConfigLoad, RefusesWrongShapesWithConfigErrors) {
  // Two valid fragments that the rows below combine with a broken part, so that the broken part is
  // what the loader reports.
  const std::string tun = R"("inbounds": [{"protocol": "tun", "settings": {"name": "t0"}}])";
  const std::string out = R"("outbounds": [{"protocol": "freedom"}])";
  // Each row is a text and its complete error. Outbounds are counted from 0, as in "outbound 0 has
  // no". The MTU row uses 1400.5, which lies between 576 and 65535, so it is refused for its
  // fraction and not for its size.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{", "config: not valid JSON"},
      {"[]", "config: not a JSON object"},
      {"{" + out + "}", "config: needs exactly one inbound, the \"tun\" one"},
      {R"({"inbounds": [{"protocol": "socks"}], )" + out + "}",
       "config: the inbound isn't \"tun\""},
      {"{" + tun + "}", "config: no outbounds"},
      {"{" + tun + R"(, "outbounds": []})", "config: no outbounds"},
      {"{" + tun + R"(, "outbounds": ["freedom"]})",
       "config: outbound 0 must be an object, not a string"},
      {"{" + tun + R"(, "outbounds": [{"tag": "x"}]})", "config: outbound 0 has no \"protocol\""},
      {"{" + tun + R"(, "outbounds": [{"protocol": "freedom", "tag": 5}]})",
       "config: outbound 0 \"tag\" must be a string, not a number"},
      {"{" + tun + R"(, "outbounds": [{"protocol": "freedom", "tag": "a"},
                                     {"protocol": "blackhole", "tag": "a"}]})",
       "config: two outbounds are tagged \"a\""},
      {"{" + tun + R"(, "outbounds": [{"protocol": "freedom",
          "streamSettings": {"sockopt": {"interface": 3}}}]})",
       "config: outbound 0 \"sockopt\" \"interface\" must be a string, not a number"},
      {"{" + tun + ", " + out + R"(, "dns": {"hosts": {"a": [1]}}})",
       "config: \"dns\" \"hosts\" \"a\" must be a list of strings, not a number"},
      {"{" + tun + ", " + out + R"(, "dns": []})", "config: \"dns\" must be an object, not a list"},
      {"{" + tun + ", " + out + R"(, "routing": "x"})",
       "config: \"routing\" must be an object, not a string"},
      {R"({"inbounds": [{"protocol": "tun", "settings": {"name": "t", "MTU": 1400.5}}], )" + out +
           "}",
       "config: the tun \"MTU\" must be a whole number from 576 to 65535"},
      {R"({"inbounds": [{"protocol": "tun", "settings": {"name": "t"},
           "sniffing": {"enabled": "yes"}}], )" +
           out + "}",
       "config: \"sniffing\" \"enabled\" must be a boolean, not a string"},
  };
  for (const auto& [text, error] : cases) {
    auto c = load(text);
    // The error may be read only once the load is known to have failed. The text is printed with a
    // failure to show which row it was.
    ASSERT_FALSE(c.ok()) << text;
    EXPECT_EQ(c.error().text(), error) << text;
  }
}

}  // namespace
}  // namespace kestrune::engine::config
