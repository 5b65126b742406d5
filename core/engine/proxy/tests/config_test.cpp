// Outbound settings the engine cannot run fail when the outbound is built, with a "config: ..."
// message, so the caller moves on to its next server.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "core/engine/proxy/protocols.h"
#include "core/engine/proxy/tests/loopback_dialer.h"

namespace kestrune::engine::proxy {
namespace {

using nlohmann::json;

// Turns one outbound text into a config and hands it to the matching factory. The text must be
// valid JSON with a string "protocol", since json::parse and the conversion to a string throw on
// anything else and the test would end there instead of getting a Result.
Result<OutboundPtr> build(const std::string& text, asio::io_context& io) {
  json j = json::parse(text);
  OutboundConfig cfg;
  cfg.tag = "proxy";
  cfg.protocol = j["protocol"];
  // A missing section becomes an empty object, so a row may leave it out: the second vless form
  // below has no "streamSettings" and reaches its factory with {}.
  cfg.settings = j.value("settings", json::object());
  cfg.streamSettings = j.value("streamSettings", json::object());
  // Neither test runs io, so the verdict has to come from building alone and the hosts named in
  // the rows need not exist.
  auto env = testing::loopback_env(io.get_executor());
  if (cfg.protocol == "vless") return make_vless_outbound(cfg, env);
  if (cfg.protocol == "vmess") return make_vmess_outbound(cfg, env);
  if (cfg.protocol == "trojan") return make_trojan_outbound(cfg, env);
  // This is also where an unknown protocol text ends up, so a typo in a row's "protocol" shows as
  // a Shadowsocks message.
  return make_shadowsocks_outbound(cfg, env);
}

// A fragment without its outer braces: the rows put it between "settings":{ and }, and add their
// own "streamSettings". The server in it is a good one, which leaves the stream settings as the
// sole reason for a refusal.
const char* vless_server =
    R"("vnext":[{"address":"vpn.example","port":443,"users":[{"id":"a3482e88-686a-4a58-8126-99c9df64b7bf","encryption":"none"}]}])";

// The rows include the edges of what is accepted: port 1, a name with a trailing dot, a bare IPv6
// address, an empty flow, a vless user without "encryption", and a 13-character text in place of a
// UUID.
TEST(OutboundConfig, BuildsTheSupportedForms) {
  asio::io_context io;
  const char* good[] = {
      R"({"protocol":"vless","settings":{"vnext":[{"address":"vpn.example","port":443,"users":[{"id":"a3482e88-686a-4a58-8126-99c9df64b7bf","encryption":"none","flow":""}]}]},"streamSettings":{"network":"ws","security":"tls","tlsSettings":{"serverName":"vpn.example","fingerprint":"chrome"}}})",
      R"({"protocol":"vless","settings":{"vnext":[{"address":"2001:db8::1","port":443,"users":[{"id":"short-text-id"}]}]}})",
      R"({"protocol":"vmess","settings":{"vnext":[{"address":"198.51.100.7","port":10086,"users":[{"id":"a3482e88-686a-4a58-8126-99c9df64b7bf","alterId":0,"security":"auto"}]}]}})",
      R"({"protocol":"vmess","settings":{"vnext":[{"address":"vpn.example.","port":1,"users":[{"id":"a3482e88-686a-4a58-8126-99c9df64b7bf","security":"zero"}]}]}})",
      R"({"protocol":"trojan","settings":{"servers":[{"address":"vpn.example","port":443,"password":"p"}]},"streamSettings":{"security":"tls"}})",
      R"({"protocol":"shadowsocks","settings":{"servers":[{"address":"vpn.example","port":8388,"method":"chacha20-ietf-poly1305","password":"p"}]}})",
      // The provider's REALITY shape.
      R"({"protocol":"vless","settings":{"vnext":[{"address":"vpn.example","port":443,"users":[{"id":"a3482e88-686a-4a58-8126-99c9df64b7bf","encryption":"none","flow":"xtls-rprx-vision"}]}]},"streamSettings":{"network":"tcp","security":"reality","realitySettings":{"serverName":"www.example.com","fingerprint":"chrome","publicKey":"acrQmK33HAJVvyYq-PG8sjAM-CE5I98gPYW-Ua53Kio","shortId":"0123456789abcdef","spiderX":"/"}}})",
  };
  // The message after << is evaluated only when the expectation fails, so error() is not called on
  // a result that holds an outbound.
  for (const char* text : good) {
    auto r = build(text, io);
    EXPECT_TRUE(r) << text << ": " << r.error().text();
  }
}

// A row spoils one setting of an otherwise accepted outbound, so its message can come from one
// check. Keep new rows that way, or the result depends on the order in which a factory checks
// things.
TEST(OutboundConfig, RefusesWhatTheEngineDoesNotRun) {
  asio::io_context io;
  struct Row {
    // A std::string, because some rows are joined at run time from vless_server and the text
    // around it.
    std::string outbound;
    std::string message;
  };
  // Some values sit just past a limit. The long vless id has 37 characters, more than the 30 of a
  // text id and the 36 of a UUID. Port 70000 is above 65535 and would turn into 4464 if it were
  // cut to 16 bits before the range check.
  const Row rows[] = {
      {R"({"protocol":"vless","settings":{"vnext":[{"address":"vpn.example","port":443,"users":[{"id":"a3482e88-686a-4a58-8126-99c9df64b7bf","flow":"xtls-rprx-vision"}]}]}})",
       "config: vless flow \"xtls-rprx-vision\" runs over security \"reality\" on a raw TCP "
       "network only"},
      {R"({"protocol":"vless","settings":{"vnext":[{"address":"vpn.example","port":443,"users":[{"id":"a3482e88-686a-4a58-8126-99c9df64b7bf","flow":"xtls-rprx-direct"}]}]}})",
       "config: vless flow \"xtls-rprx-direct\" isn't supported"},
      {R"({"protocol":"vless","settings":{"vnext":[{"address":"vpn.example","port":443,"users":[{"id":"a3482e88-686a-4a58-8126-99c9df64b7bf","encryption":"aes"}]}]}})",
       "config: vless encryption \"aes\" isn't supported"},
      {std::string(R"({"protocol":"vless","settings":{)") + vless_server +
           R"(},"streamSettings":{"network":"tcp","security":"reality","realitySettings":{}}})",
       "config: reality needs \"publicKey\""},
      {std::string(R"({"protocol":"vless","settings":{)") + vless_server +
           R"(},"streamSettings":{"network":"xhttp","security":"tls","tlsSettings":{"alpn":["h3"]}}})",
       "config: xhttp over HTTP/3 isn't supported"},
      {std::string(R"({"protocol":"vless","settings":{)") + vless_server +
           R"(},"streamSettings":{"network":"grpc"}})",
       "config: network \"grpc\" isn't supported"},
      {R"({"protocol":"vless","settings":{"vnext":[{"address":"vpn.example","port":443,"users":[{"id":"this text is longer than thirty chars"}]}]}})",
       "config: vless user id isn't a UUID or a text of 1 to 30 characters"},
      {R"({"protocol":"vless","settings":{"vnext":[]}})",
       "config: vless settings need a \"vnext\" list"},
      {R"({"protocol":"vless","settings":{"vnext":[{"address":"vpn.example","port":70000,"users":[{"id":"x"}]}]}})",
       "config: vless server port isn't a number from 1 to 65535"},
      {R"({"protocol":"vmess","settings":{"vnext":[{"address":"vpn.example","port":1,"users":[{"id":"a3482e88-686a-4a58-8126-99c9df64b7bf","security":"aes-128-cfb"}]}]}})",
       "config: vmess security \"aes-128-cfb\" isn't supported"},
      {R"({"protocol":"vmess","settings":{"vnext":[{"address":"vpn.example","port":1}]}})",
       "config: vmess server needs a \"users\" list"},
      {R"({"protocol":"trojan","settings":{"servers":[{"address":"vpn.example","port":443}]}})",
       "config: trojan server has no password"},
      {R"({"protocol":"trojan","settings":{"servers":[{"address":"vpn.example","port":443,"password":"p"}]},"streamSettings":{"network":"tcp"}})",
       "config: trojan needs \"security\" \"tls\""},
      {R"({"protocol":"shadowsocks","settings":{"servers":[{"address":"vpn.example","port":8388,"method":"2022-blake3-aes-128-gcm","password":"AAAAAAAAAAAAAAAAAAAAAA=="}]}})",
       "config: shadowsocks method \"2022-blake3-aes-128-gcm\" isn't supported yet"},
      {R"({"protocol":"shadowsocks","settings":{"servers":[{"address":"vpn.example","port":8388,"method":"rc4-md5","password":"p"}]}})",
       "config: shadowsocks method \"rc4-md5\" isn't supported"},
      {R"({"protocol":"shadowsocks","settings":{"servers":[{"address":"vpn.example","port":8388,"method":"aes-128-gcm"}]}})",
       "config: shadowsocks server has no password"},
  };
  for (const auto& row : rows) {
    auto r = build(row.outbound, io);
    // Has to be an ASSERT: the next line reads error(), which a successful result does not have.
    // The first accepted row therefore ends the test.
    ASSERT_FALSE(r) << row.outbound;
    // The whole text is compared, so rewording a message in a factory means changing its row here
    // too.
    EXPECT_EQ(r.error().text(), row.message);
  }
}

}  // namespace
}  // namespace kestrune::engine::proxy
