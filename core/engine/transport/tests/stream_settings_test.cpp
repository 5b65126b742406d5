/*
 * Checks how parse_stream_settings turns a JSON object into typed transport settings or an error.
 * Accepted input is compared field by field, including values the parser rewrites or fills in.
 * Refused input is compared by the full message, so a change of wording in the parser has to be
 * made here as well.
 */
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

  // An empty object is valid and means plain tcp.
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
  // The configured path was "vlws"; the parser puts the missing slash in front.
  EXPECT_EQ(ws->wsSettings.path, "/vlws");
  // The host header is taken out of the list into its own field, although it was written in lower
  // case. Of the two headers configured, only X-Extra stays in headers.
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
  // Only a parameter named exactly ed is taken out, together with its separator. "/ws?ed=2048"
  // loses the question mark too, "/ws?a=1&ed=2048&b=2" keeps its other two parameters joined by
  // one "&", and "edge=1" stays although it begins with the same letters.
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

// REALITY as providers write it: the key under "publicKey" or "password", a short shortId padded
// with zeros, and the client version the session id carries.
TEST(StreamSettings, ReadsRealitySettings) {
  auto r = parse_stream_settings(json::parse(
      R"({"network":"raw","security":"reality","realitySettings":{"serverName":"reality.test",)"
      R"("fingerprint":"chrome","password":"acrQmK33HAJVvyYq-PG8sjAM-CE5I98gPYW-Ua53Kio",)"
      R"("shortId":"0123","spiderX":"/"}})"));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(r->reality);
  // The security value selects one of the two, so reality leaves the tls flag unset.
  EXPECT_FALSE(r->tls);
  const auto& s = r->realitySettings;
  EXPECT_EQ(s.serverName, "reality.test");
  EXPECT_EQ(s.publicKey[0], 0x69);
  // An X25519 key has 32 bytes, so this is the last one; with the first it shows that the key was
  // decoded over its full length.
  EXPECT_EQ(s.publicKey[31], 0x2a);
  // Four hex digits make the two bytes 0x01 and 0x23, and the other six stay zero.
  EXPECT_EQ(s.shortId, (std::array<std::uint8_t, 8>{0x01, 0x23, 0, 0, 0, 0, 0, 0}));
  // No clientVersion was given, so this is the parser's default.
  EXPECT_EQ(s.clientVersion, (std::array<std::uint8_t, 3>{26, 3, 27}));
  // Here the key stands under "publicKey" and the version is given. Each part of the version is
  // stored in one byte, so 200 still fits.
  auto v = parse_stream_settings(json::parse(
      R"({"security":"reality","realitySettings":{"publicKey":"acrQmK33HAJVvyYq-PG8sjAM-CE5I98gPYW-Ua53Kio","clientVersion":"27.1.200"}})"));
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->realitySettings.clientVersion, (std::array<std::uint8_t, 3>{27, 1, 200}));
}

TEST(StreamSettings, RefusesWhatTheEngineDoesNotRun) {
  struct Row {
    const char* settings;
    // The whole error text, not a part of it.
    const char* message;
  };
  // One row for each reason to refuse. The long shortId has 18 hex digits, which is 9 bytes where
  // 8 fit, and "26.3" has two parts where three are needed. A wrong JSON type is refused rather
  // than converted: a number for network, a string for alpn or allowInsecure. The Host value holds
  // a line break that would start another header in the request, and a space in the path would
  // split the request line.
  const Row rows[] = {
      {R"({"network":"grpc"})", "config: network \"grpc\" isn't supported"},
      {R"({"network":"xhttp","xhttpSettings":{"downloadSettings":{"address":"other.example"}}})",
       "config: xhttp \"downloadSettings\" (a separate download server) isn't supported"},
      {R"({"network":"kcp"})", "config: network \"kcp\" isn't supported"},
      {R"({"network":"tcp","security":"reality"})",
       "config: security \"reality\" needs \"realitySettings\""},
      {R"({"security":"reality","realitySettings":{"shortId":"01"}})",
       "config: reality needs \"publicKey\""},
      {R"({"security":"reality","realitySettings":{"publicKey":"c2hvcnQ"}})",
       "config: reality publicKey \"c2hvcnQ\" isn't an X25519 key"},
      {R"({"security":"reality","realitySettings":{"publicKey":"acrQmK33HAJVvyYq-PG8sjAM-CE5I98gPYW-Ua53Kio","shortId":"0123456789abcdef01"}})",
       "config: reality shortId \"0123456789abcdef01\" is too long"},
      {R"({"security":"reality","realitySettings":{"publicKey":"acrQmK33HAJVvyYq-PG8sjAM-CE5I98gPYW-Ua53Kio","shortId":"0g"}})",
       "config: reality shortId \"0g\" isn't hexadecimal"},
      {R"({"security":"reality","realitySettings":{"publicKey":"acrQmK33HAJVvyYq-PG8sjAM-CE5I98gPYW-Ua53Kio","clientVersion":"26.3"}})",
       "config: reality clientVersion \"26.3\" isn't x.y.z"},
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
    // Each row is well-formed JSON, even "[1]", so the refusal comes from parse_stream_settings
    // and not from the JSON parser.
    auto r = parse_stream_settings(json::parse(row.settings));
    ASSERT_FALSE(r) << row.settings;
    EXPECT_EQ(r.error().text(), row.message);
  }
}

}  // namespace
}  // namespace kestrune::engine::transport
