#include "core/engine/transport/stream_settings.h"

#include <gtest/gtest.h>

namespace kestrune::engine::transport {
namespace {

using nlohmann::json;

TEST(StreamSettings, ReadsWhatTheEngineRuns) {
  auto tcp = parse_stream_settings(
      json::parse(R"({"network":"tcp","tcpSettings":{"header":{"type":"none"}}})"));
  ASSERT_TRUE(tcp) << tcp.error().text();
  EXPECT_EQ(tcp->network, NetworkKind::tcp);
  EXPECT_FALSE(tcp->tls);

  auto empty = parse_stream_settings(json::object());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->network, NetworkKind::tcp);

  auto ws = parse_stream_settings(json::parse(R"({"network":"ws","security":"tls",
      "wsSettings":{"path":"vlws","headers":{"host":"cdn.example","X-Extra":"1"}},
      "tlsSettings":{"serverName":"sni.example","alpn":["h2","http/1.1"],"allowInsecure":true,
                     "fingerprint":"chrome"},
      "sockopt":{"interface":"eth0"}})"));
  ASSERT_TRUE(ws) << ws.error().text();
  EXPECT_EQ(ws->network, NetworkKind::ws);
  EXPECT_EQ(ws->wsSettings.path, "/vlws");
  EXPECT_EQ(ws->wsSettings.host, "cdn.example");
  ASSERT_EQ(ws->wsSettings.headers.size(), 1u);
  EXPECT_EQ(ws->wsSettings.headers[0].first, "X-Extra");
  EXPECT_TRUE(ws->tls);
  EXPECT_EQ(ws->tlsSettings.serverName, "sni.example");
  EXPECT_EQ(ws->tlsSettings.alpn, (std::vector<std::string>{"h2", "http/1.1"}));
  EXPECT_TRUE(ws->tlsSettings.allowInsecure);
  EXPECT_EQ(ws->tlsSettings.fingerprint, "chrome");
}

TEST(StreamSettings, TakesTheEarlyDataParameterOutOfTheWebSocketPath) {
  const std::pair<const char*, const char*> rows[] = {
      {"/ws?ed=2048", "/ws"},
      {"/ws?a=1&ed=2048&b=2", "/ws?a=1&b=2"},
      {"/ws?edge=1", "/ws?edge=1"},
      {"/ws", "/ws"},
  };
  for (const auto& [path, sent] : rows) {
    auto r = parse_stream_settings(json{{"network", "ws"}, {"wsSettings", {{"path", path}}}});
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->wsSettings.path, sent) << path;
  }
}

TEST(StreamSettings, RefusesWhatTheEngineDoesNotRun) {
  struct Row {
    const char* settings;
    const char* message;
  };
  const Row rows[] = {
      {R"({"network":"grpc"})", "config: network \"grpc\" isn't supported"},
      {R"({"network":"xhttp","xhttpSettings":{"downloadSettings":{"address":"other.example"}}})",
       "config: xhttp \"downloadSettings\" (a separate download server) isn't supported"},
      {R"({"network":"kcp"})", "config: network \"kcp\" isn't supported"},
      {R"({"network":"tcp","security":"reality"})", "config: security \"reality\" isn't supported"},
      {R"({"network":"tcp","security":"xtls"})", "config: security \"xtls\" isn't supported"},
      {R"({"network":"tcp","tcpSettings":{"header":{"type":"http"}}})",
       "config: tcp header type \"http\" isn't supported"},
      {R"({"network":7})", "config: \"network\" isn't a string"},
      {R"({"security":"tls","tlsSettings":{"alpn":"h2"}})", "config: \"alpn\" isn't a list"},
      {R"({"security":"tls","tlsSettings":{"allowInsecure":"yes"}})",
       "config: \"allowInsecure\" isn't a boolean"},
      {R"({"network":"ws","wsSettings":{"headers":{"Host":"a\r\nX: b"}}})",
       "config: ws header \"Host\" isn't a valid header"},
      {R"({"network":"ws","wsSettings":{"path":"/a b"}})",
       "config: ws path \"/a b\" isn't a valid path"},
      {R"([1])", "config: \"streamSettings\" isn't an object"},
  };
  for (const auto& row : rows) {
    auto r = parse_stream_settings(json::parse(row.settings));
    ASSERT_FALSE(r) << row.settings;
    EXPECT_EQ(r.error().text(), row.message);
  }
}

}  // namespace
}  // namespace kestrune::engine::transport
