/*
 * Checks how xhttp settings JSON becomes a settings object or a refusal, and how a connection plan
 * follows from settings and security. The first two tests go through parse(), which wraps the
 * xhttp part in a whole stream-settings object so that the general parser runs too. The third
 * skips the JSON, sets just the mode on default settings and calls plan_xhttp directly.
 */
#include "core/engine/transport/xhttp/xhttp_settings.h"

#include <gtest/gtest.h>

#include "core/engine/transport/stream_settings.h"
#include "core/engine/transport/xhttp/xhttp_stream.h"

namespace kestrune::engine::transport {
namespace {

using nlohmann::json;

// A parse failure goes back to the caller, which compares its text. The network check is an EXPECT
// because gtest's ASSERT macros need a function returning void.
Result<XhttpSettings> parse(json xhttp) {
  auto s = parse_stream_settings({{"network", "xhttp"}, {"xhttpSettings", std::move(xhttp)}});
  if (!s) return s.error();
  EXPECT_EQ(s->network, NetworkKind::xhttp);
  return s->xhttpSettings;
}

TEST(XhttpSettings, ReadsEveryFieldTheProviderSends) {
  auto s = parse({{"path", "/xh?ed=1"},
                  {"host", "cdn.example"},
                  {"mode", "stream-up"},
                  {"headers", {{"X-Forwarded-For", "1.2.3.4"}}},
                  {"xPaddingBytes", "200-300"},
                  {"noGRPCHeader", true},
                  {"scMaxEachPostBytes", 500000},
                  {"scMinPostsIntervalMs", "10-50"},
                  {"scMaxBufferedPosts", 30},
                  {"scStreamUpServerSecs", "20-80"},
                  {"noSSEHeader", false},
                  {"xmux", {{"maxConcurrency", "16-32"}, {"hKeepAlivePeriod", 0}}},
                  {"extra", {{"xPaddingBytes", "400-500"}}}});
  ASSERT_TRUE(s.ok()) << s.error().text();
  // The configured "/xh?ed=1" is cut at the question mark: the query is kept without the mark, and
  // the path gains a closing slash.
  EXPECT_EQ(s->path, "/xh/");
  EXPECT_EQ(s->query, "ed=1");
  EXPECT_EQ(s->host, "cdn.example");
  EXPECT_EQ(s->mode, XhttpMode::stream_up);
  ASSERT_EQ(s->headers.size(), 1u);
  EXPECT_EQ(s->xPaddingBytes.from, 400);  // "extra" wins
  EXPECT_EQ(s->xPaddingBytes.to, 500);
  EXPECT_TRUE(s->noGRPCHeader);
  // The JSON holds a single number here while the field is a range, so its upper end must be that
  // number.
  EXPECT_EQ(s->scMaxEachPostBytes.to, 500000);
  EXPECT_EQ(s->scMinPostsIntervalMs.from, 10);
  // One draw could fall inside the range by luck, so fifty are checked; both ends, 10 and 50, are
  // allowed values.
  for (int i = 0; i < 50; ++i) {
    auto v = s->scMinPostsIntervalMs.pick();
    EXPECT_GE(v, 10);
    EXPECT_LE(v, 50);
  }

  // An empty object must parse, with defaults filling what is absent.
  auto defaults = parse(json::object());
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(defaults->path, "/");
  EXPECT_EQ(defaults->mode, XhttpMode::auto_);
  EXPECT_EQ(defaults->xPaddingBytes.from, 100);
  EXPECT_EQ(defaults->xPaddingBytes.to, 1000);
  EXPECT_EQ(defaults->scMaxEachPostBytes.from, 1000000);
}

TEST(XhttpSettings, RefusesWhatTheClientDoesNotRun) {
  struct Case {
    json xhttp;
    std::string message;
  };
  // The texts are compared whole, so rewording a message means changing its row. "300-100" fails
  // as a range because its start exceeds its end, and the row with "mode" inside "extra" shows
  // that values from there are checked too.
  const Case cases[] = {
      {{{"mode", "stream-down"}}, "config: xhttp mode \"stream-down\" isn't supported"},
      {{{"downloadSettings", {{"address", "other.example"}}}},
       "config: xhttp \"downloadSettings\" (a separate download server) isn't supported"},
      {{{"headers", {{"Host", "x"}}}}, "config: xhttp \"headers\" can't contain \"host\""},
      {{{"headers", {{"X-A", "a\r\nb"}}}}, "config: xhttp header \"X-A\" isn't a valid header"},
      {{{"xPaddingBytes", "300-100"}}, "config: xhttp \"xPaddingBytes\" isn't a number or a range"},
      {{{"scMaxEachPostBytes", 0}}, "config: xhttp \"scMaxEachPostBytes\" must be at least 1"},
      {{{"xPaddingObfsMode", true}}, "config: xhttp \"xPaddingObfsMode\" isn't supported"},
      {{{"uplinkHTTPMethod", "PUT"}}, "config: xhttp \"uplinkHTTPMethod\" \"PUT\" isn't supported"},
      {{{"extra", {{"mode", "x"}}}}, "config: xhttp mode \"x\" isn't supported"},
      {{{"path", "/a b"}}, "config: xhttp path \"/a b\" isn't a valid path"},
  };
  for (const Case& c : cases) {
    auto s = parse(c.xhttp);
    ASSERT_FALSE(s.ok()) << c.xhttp.dump();
    EXPECT_EQ(s.error().text(), c.message);
  }
}

TEST(XhttpPlan, PicksTheHttpVersionAndTheAutoMode) {
  struct Case {
    XhttpMode mode;
    XhttpSecurity security;
    XhttpMode want_mode;
    bool want_h2;
  };
  // An explicit mode comes back unchanged. auto_ becomes stream_one in the row with the second
  // flag set and packet_up in the others. With the first flag set, an empty ALPN list still means
  // HTTP/2, while a list holding just "http/1.1" turns it off.
  const Case cases[] = {
      {XhttpMode::auto_, {false, false, {}}, XhttpMode::packet_up, false},  // never h2c
      {XhttpMode::stream_one, {false, false, {}}, XhttpMode::stream_one, false},
      {XhttpMode::auto_, {true, false, {}}, XhttpMode::packet_up, true},
      {XhttpMode::auto_, {true, false, {"http/1.1"}}, XhttpMode::packet_up, false},
      {XhttpMode::stream_up, {true, false, {"h2", "http/1.1"}}, XhttpMode::stream_up, true},
      {XhttpMode::auto_, {false, true, {}}, XhttpMode::stream_one, true},  // REALITY: no ALPN
      {XhttpMode::packet_up, {false, true, {}}, XhttpMode::packet_up, true},
  };
  for (const Case& c : cases) {
    XhttpSettings s;
    s.mode = c.mode;
    auto plan = plan_xhttp(s, c.security);
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan->mode, c.want_mode);
    EXPECT_EQ(plan->h2, c.want_h2);
  }
  XhttpSettings s;
  auto h3 = plan_xhttp(s, {true, false, {"h3"}});
  ASSERT_FALSE(h3.ok());
  EXPECT_EQ(h3.error().text(), "config: xhttp over HTTP/3 isn't supported");
}

}  // namespace
}  // namespace kestrune::engine::transport
