// Sessions recorded between two builds of an independent implementation (HTTP/1.1 on TCP, and
// the decrypted HTTP/2 of XHTTP over REALITY): our reader decodes them exactly, and the tests'
// server accepts what those clients sent, their REALITY ClientHellos included.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/engine/proxy/server_settings.h"
#include "core/engine/transport/reality/reality_auth.h"
#include "core/engine/transport/tests/memory_stream.h"
#include "core/engine/transport/tests/xhttp/xhttp_test_listener.h"
#include "core/engine/transport/xhttp/h2_session.h"
#include "core/engine/transport/xhttp/http1_reader.h"

namespace kestrune::engine::transport {
namespace {

constexpr const char* kId = "0a0acea6-3ee8-4aa6-a1e5-b42fb75254d5";
// A random (version 4) UUID: the third group starts with 4 and the fourth with 8, 9, a or b. It is
// a regex fragment, joined into the path patterns below.
const std::string kUuid = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

// Reads in binary mode so that no byte is translated. A missing or empty file fails the check
// here, but the caller still gets an empty string and goes on.
std::string recorded(const std::string& name) {
  std::ifstream f(std::string(KESTRUNE_XHTTP_RECORDED) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  EXPECT_FALSE(s.str().empty()) << name;
  return s.str();
}

// The body after a head, undone from its framing.
std::string body_of(std::string_view rest, const BodyFraming& f) {
  // substr stops at the end of the input, so a body that was cut short comes back shorter and
  // fails the caller's size check.
  if (f.kind == BodyFraming::sized) return std::string(rest.substr(0, f.length));
  // Without a length or chunks everything after the head is returned, so stray bytes after a
  // request that has no body would show up in its size.
  if (f.kind != BodyFraming::chunked) return std::string(rest);
  ChunkedDecoder d;
  std::string out;
  // Each round drops the framing before the next data, then takes the data itself. The loop ends
  // at the last chunk or where the recording stops.
  while (!rest.empty() && !d.done()) {
    auto used = d.skip_framing(rest);
    EXPECT_TRUE(used.ok());
    if (!used) break;
    rest.remove_prefix(*used);
    if (d.data_left() > 0) {
      // The recording may end inside a chunk, so take no more than is there. took() keeps the
      // decoder's count of the chunk's remaining bytes in step with what was copied.
      std::size_t n = std::size_t(std::min<std::uint64_t>(d.data_left(), rest.size()));
      out.append(rest.substr(0, n));
      d.took(n);
      rest.remove_prefix(n);
    }
  }
  return out;
}

// The ASSERTs leave only this helper, so after a failure here the calling test still runs its
// remaining checks.
void expect_padded_referer(const HttpHead& h, const std::string& path) {
  const std::string* referer = h.find("referer");
  ASSERT_NE(referer, nullptr);
  std::string prefix = "http://127.0.0.1" + path + "?x_padding=";
  // rfind from position 0 can match only at the very start, which makes this a starts-with test.
  ASSERT_EQ(referer->rfind(prefix, 0), 0u);
  std::string padding = referer->substr(prefix.size());
  EXPECT_GE(padding.size(), 100u);
  EXPECT_LE(padding.size(), 1000u);
  EXPECT_EQ(padding.find_first_not_of('X'), std::string::npos);
}

TEST(XhttpRecorded, RequestsDecodeToTheModesShape) {
  struct Case {
    std::string file, method, path_pattern;
    BodyFraming::Kind framing;
    std::size_t body;
  };
  // In packet-up and stream-up the download (GET) and the upload (POST) have a connection each,
  // while stream-one does both in a single POST. The 120 upload bytes are the same size in each
  // mode; only the framing differs.
  const Case cases[] = {
      {"plain-packet-up-conn1", "GET", "/xh/" + kUuid, BodyFraming::none, 0},
      {"plain-packet-up-conn2", "POST", "/xh/" + kUuid + "/0", BodyFraming::sized, 120},
      {"plain-stream-up-conn1", "GET", "/xh/" + kUuid, BodyFraming::none, 0},
      {"plain-stream-up-conn2", "POST", "/xh/" + kUuid, BodyFraming::chunked, 120},
      {"plain-stream-one-conn1", "POST", "/xh/", BodyFraming::chunked, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string bytes = recorded(c.file + "/client-to-server.bin");
    HttpHead h;
    // On success n is the length of the head, so the body begins at that offset.
    auto n = parse_request_head(bytes, h);
    ASSERT_TRUE(n.ok()) << n.error().text();
    ASSERT_GT(*n, 0u);
    EXPECT_EQ(h.method, c.method);
    EXPECT_TRUE(std::regex_match(h.target, std::regex(c.path_pattern))) << h.target;
    EXPECT_EQ(*h.find("host"), "127.0.0.1");
    expect_padded_referer(h, h.target);
    auto f = body_framing(h, "");
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->kind, c.framing);
    std::string body = body_of(std::string_view(bytes).substr(*n), *f);
    // Must stop the case on a mismatch, because the checks below index into the body.
    ASSERT_EQ(body.size(), c.body);
    if (c.body) {  // the VLESS request: version 0 and the user id
      auto id = proxy::parse_user_id(kId, "vless");
      EXPECT_EQ(body[0], 0);
      // The id travels as 16 raw bytes right after the version byte, not as the 36-character text.
      EXPECT_EQ(body.substr(1, 16), std::string(id->begin(), id->end()));
    }
    if (c.framing == BodyFraming::chunked) {
      EXPECT_EQ(*h.find("content-type"), "application/grpc");
    }
  }
}

TEST(XhttpRecorded, ResponsesDecodeToTheVlessStream) {
  struct Case {
    std::string file;
    bool event_stream;
    std::size_t body;
    char first;  // 0: the VLESS response header; 'X': padding
  };
  // The 3204 bytes are 2 of VLESS header, 202 that begin with the HTTP status line, and 3000 of
  // test pattern. The upload connections answer with no body at all in packet-up and with padding
  // in stream-up.
  const Case cases[] = {
      {"plain-packet-up-conn1", true, 3204, 0},  {"plain-packet-up-conn2", false, 0, 0},
      {"plain-stream-up-conn1", true, 3204, 0},  {"plain-stream-up-conn2", false, 846, 'X'},
      {"plain-stream-one-conn1", true, 3204, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string bytes = recorded(c.file + "/server-to-client.bin");
    HttpHead h;
    auto n = parse_response_head(bytes, h);
    ASSERT_TRUE(n.ok()) << n.error().text();
    ASSERT_GT(*n, 0u);
    EXPECT_EQ(h.status, 200);
    const std::string* padding = h.find("x-padding");
    ASSERT_NE(padding, nullptr);
    EXPECT_GE(padding->size(), 100u);
    EXPECT_LE(padding->size(), 1000u);
    // The header may be absent, so the pointer is tested before it is read; absent counts as not
    // an event stream.
    EXPECT_EQ(h.find("content-type") && *h.find("content-type") == "text/event-stream",
              c.event_stream);
    auto f = body_framing(h, "GET");
    ASSERT_TRUE(f.ok());
    std::string body = body_of(std::string_view(bytes).substr(*n), *f);
    ASSERT_EQ(body.size(), c.body);
    if (!c.body) continue;
    EXPECT_EQ(body[0], c.first);
    if (c.first == 0) {
      EXPECT_EQ(body[1], 0);  // no addons
      EXPECT_EQ(body.substr(2, 15), "HTTP/1.0 200 OK");
      // The pattern's period, 251, is prime, so losing or repeating a block of, say, 4096 bytes
      // shifts it and is noticed. The cast is needed because values above 127 may be negative as
      // char.
      for (std::size_t i = 0; i < 3000; ++i)
        ASSERT_EQ(std::uint8_t(body[body.size() - 3000 + i]), i % 251) << i;
    }
  }
}

// Replays a recorded client's bytes into the tests' server and gives what it saw.
std::vector<testing::SeenRequest> replay(const std::vector<std::string>& conns, bool h2,
                                         std::size_t want) {
  asio::io_context io(1);
  // Holding these ends keeps the pipes open, so the server does not see its targets hang up during
  // the replay.
  std::vector<std::unique_ptr<Stream>> targets;  // the far ends, silent
  testing::XhttpServerOptions options;
  options.id = *proxy::parse_user_id(kId, "vless");
  // Runs when the server has decoded a VLESS request, so this also checks that the recorded
  // destination was parsed correctly.
  options.connect = [&io, &targets](const Destination& to) -> asio::awaitable<Result<StreamPtr>> {
    EXPECT_EQ(to.to_string(), "127.0.0.1:38080");
    auto [a, b] = testing::memory_pipe(io.get_executor());
    targets.push_back(std::move(b));
    co_return StreamPtr(std::move(a));
  };
  testing::XhttpTestServer server(options);
  std::vector<std::unique_ptr<testing::MemoryStream>> clients;
  // One pipe per recorded connection. The client ends are kept in clients until the function
  // returns, which keeps the raw pointer in the writer valid and the connection open after its
  // last byte.
  for (const auto& bytes : conns) {
    auto [client, server_end] = testing::memory_pipe(io.get_executor());
    asio::co_spawn(io, server.serve(std::move(server_end), h2), asio::detached);
    asio::co_spawn(
        io,
        [c = client.get(), bytes]() -> asio::awaitable<void> {
          (void)co_await c->write(asio::buffer(bytes));
        },
        asio::detached);
    clients.push_back(std::move(client));
  }
  // Polls in steps of 10 ms for at most 2 seconds and stops early once enough requests were seen.
  for (int i = 0; i < 200 && server.seen().size() < want; ++i)
    io.run_for(std::chrono::milliseconds(10));
  // A request is counted before its body has to be complete, so give the bodies time to arrive. A
  // surplus request would also appear now and fail the caller's exact count.
  io.run_for(std::chrono::milliseconds(50));
  return server.seen();
}

TEST(XhttpRecorded, TheTestServerAcceptsTheRecordedClients) {
  // The checks below rely on the requests being listed in the order of these connections: index 1
  // is the packet-up POST and index 2 the stream-one POST.
  auto h1 = replay({recorded("plain-packet-up-conn1/client-to-server.bin"),
                    recorded("plain-packet-up-conn2/client-to-server.bin"),
                    recorded("plain-stream-one-conn1/client-to-server.bin")},
                   false, 3);
  ASSERT_EQ(h1.size(), 3u);
  EXPECT_EQ(h1[1].body_bytes, 120u);
  EXPECT_EQ(h1[2].body_bytes, 120u);

  auto one = replay({recorded("reality-auto-stream-one/c2s-plaintext.bin")}, true, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].method, "POST");
  EXPECT_EQ(one[0].path, "/xh/");
  EXPECT_EQ(*one[0].header(":authority"), "reality.test");
  EXPECT_EQ(*one[0].header("content-type"), "application/grpc");
  EXPECT_EQ(one[0].body_bytes, 120u);

  // Over HTTP/2 one connection carries both the download and the upload, so a single recording
  // yields two requests.
  auto packets = replay({recorded("reality-packet-up/c2s-plaintext.bin")}, true, 2);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].method, "GET");
  EXPECT_TRUE(std::regex_match(packets[0].path, std::regex("/xh/" + kUuid)));
  EXPECT_EQ(packets[1].path, packets[0].path + "/0");
  EXPECT_EQ(*packets[1].header("content-length"), "120");
  EXPECT_EQ(packets[1].body_bytes, 120u);
  const std::string* referer = packets[1].header("referer");
  ASSERT_NE(referer, nullptr);
  // The Referer repeats the POST's own path, sequence number included, not just the session's
  // path.
  EXPECT_EQ(referer->rfind("https://reality.test" + packets[1].path + "?x_padding=", 0), 0u);
}

// Our HTTP/2 client reads the recorded server's frames (HPACK headers, DATA, END_STREAM), and
// opens its connection with the recorded client's exact preface, SETTINGS and WINDOW_UPDATE.
TEST(XhttpRecorded, OurHttp2ClientReadsTheRecordedAnswers) {
  struct Request {
    std::string method;
    bool body;
    std::size_t want_body;  // response body bytes
    bool want_end;          // the server ended the stream
  };
  struct Case {
    std::string dir;
    std::vector<Request> requests;
  };
  // The requests must be opened in the recorded order: HTTP/2 numbers a client's streams 1, 3 and
  // so on, and the recorded frames name the stream they answer. The stream-one answer was still
  // open when its recording ended, hence no end of stream.
  const Case cases[] = {
      {"reality-auto-stream-one", {{"POST", true, 3204, false}}},
      {"reality-packet-up", {{"GET", false, 3204, true}, {"POST", true, 0, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    asio::io_context io(1);
    auto [ours, peer] = testing::memory_pipe(io.get_executor());
    // A plain pointer for the checks and the writer below; peer remains the owner until the case
    // ends.
    testing::MemoryStream* server_end = peer.get();
    auto session = H2Session::start(std::move(ours), H2Session::Role::client, io.get_executor());
    ASSERT_TRUE(session.ok());
    std::vector<std::shared_ptr<H2Stream>> streams;
    for (const Request& r : c.requests) {
      auto s = (*session)->request({{":method", r.method},
                                    {":scheme", "https"},
                                    {":authority", "reality.test"},
                                    {":path", "/xh/"}},
                                   r.body);
      ASSERT_TRUE(s.ok());
      streams.push_back(*s);
    }
    // Lets the session send its opening and its requests before the recorded answers are fed in.
    // Frames for a stream that is not open yet would be a protocol error.
    io.run_for(std::chrono::milliseconds(20));
    const std::string c2s = recorded(c.dir + "/c2s-plaintext.bin");
    // 70 bytes in all. Each frame has a 9-byte header; the SETTINGS payload of 24 bytes holds four
    // settings of 6 bytes, and a WINDOW_UPDATE carries 4 bytes.
    const std::size_t opening = 24 + 9 + 24 + 9 + 4;  // preface, SETTINGS, WINDOW_UPDATE
    ASSERT_GE(server_end->pending_in().size(), opening);
    // Only the opening is compared. The HEADERS that follow differ, since this test sends a
    // shorter set of headers than the recorded client.
    EXPECT_EQ(server_end->pending_in().substr(0, opening), c2s.substr(0, opening));

    std::string s2c = recorded(c.dir + "/s2c-plaintext.bin");
    asio::co_spawn(
        io,
        [server_end, s2c]() -> asio::awaitable<void> {
          (void)co_await server_end->write(asio::buffer(s2c));
        },
        asio::detached);
    io.run_for(std::chrono::milliseconds(50));
    for (std::size_t i = 0; i < streams.size(); ++i) {
      SCOPED_TRACE(i);
      H2Stream& st = *streams[i];
      ASSERT_TRUE(st.headers_done);
      EXPECT_EQ(*st.header(":status"), "200");
      ASSERT_NE(st.header("x-padding"), nullptr);
      EXPECT_GE(st.header("x-padding")->size(), 100u);
      // Nothing reads from the streams here, so the entire response body should still be waiting
      // in the buffer.
      EXPECT_EQ(st.in.size() - st.in_pos, c.requests[i].want_body);
      EXPECT_EQ(st.in_eof, c.requests[i].want_end);
      if (c.requests[i].want_body) {
        // The explicit length is needed: built from the literal alone, the string would end at the
        // first zero byte and be empty.
        EXPECT_EQ(st.in.substr(0, 2), std::string("\0\0", 2));
        EXPECT_EQ(st.in.substr(2, 15), "HTTP/1.0 200 OK");
      }
    }
    (*session)->close();
    // Gives the session's coroutines a turn to act on close() before the pipe and the io_context
    // are destroyed.
    io.run_for(std::chrono::milliseconds(5));
  }
}

// The recorded clients' ClientHellos (the rest of their bytes was sealed with the recorded
// server's keys) authenticate at the XHTTP server's REALITY handshake with the recorded key: it
// answers with its own ServerHello; a hello changed in one byte goes on to the borrowed site.
TEST(XhttpRecorded, TheRealityHandshakeAuthenticatesTheRecordedHellos) {
  for (const char* mode : {"reality-auto-stream-one", "reality-packet-up"}) {
    for (bool tampered : {false, true}) {
      SCOPED_TRACE(std::string(mode) + (tampered ? " tampered" : ""));
      std::string hello = recorded(std::string(mode) + "/client-hello.bin");
      // Flipping one bit at the very end leaves the record header and the length as they were, so
      // the hello still arrives whole and only its authentication can fail.
      if (tampered) hello.back() ^= 1;
      asio::io_context io(1);
      testing::XhttpServerOptions options;
      options.id = *proxy::parse_user_id(kId, "vless");
      options.connect = testing::xhttp_connect_tcp;
      testing::XhttpTestServer server(options);
      testing::reality::ServerConfig config;
      // The private key and short id must be the ones the recorded clients were set up for; with
      // others the unchanged hello would be turned away too.
      auto key = reality::decode_key("aM25V_d1wcALjnL7JAdA2_VRPwC30P7Agl1muH9nUns");
      std::copy(key->begin(), key->end(), config.private_key.begin());
      config.short_ids = {{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
      // Stands in for the borrowed site. Port 0 lets the system pick a free port, which the
      // handshake below gets from local_endpoint().
      asio::ip::tcp::acceptor site(io, {asio::ip::address_v4::loopback(), 0});
      std::string at_site;
      asio::co_spawn(
          io,
          [&]() -> asio::awaitable<void> {
            asio::error_code ec;
            auto s = co_await site.async_accept(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            // The 5-byte TLS record header is enough to show that the client's bytes were passed
            // on from the very first one.
            char buf[5];
            co_await asio::async_read(s, asio::buffer(buf),
                                      asio::redirect_error(asio::use_awaitable, ec));
            if (!ec) at_site.assign(buf, sizeof buf);
            // Ends the tampered run as soon as the site has its bytes; otherwise the accept loop
            // could keep run_for busy for the full 5 seconds.
            io.stop();
          },
          asio::detached);
      asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
      asio::co_spawn(io,
                     testing::xhttp_accept_loop(
                         server, acceptor,
                         testing::reality_handshake(std::move(config), site.local_endpoint())),
                     asio::detached);
      std::string answer;
      asio::co_spawn(
          io,
          [&]() -> asio::awaitable<void> {
            asio::ip::tcp::socket s(io);
            asio::error_code ec;
            co_await s.async_connect(acceptor.local_endpoint(),
                                     asio::redirect_error(asio::use_awaitable, ec));
            co_await asio::async_write(s, asio::buffer(hello),
                                       asio::redirect_error(asio::use_awaitable, ec));
            // The 5-byte record header plus the first byte of the handshake message, which gives
            // its type.
            char buf[6];
            co_await asio::async_read(s, asio::buffer(buf),
                                      asio::redirect_error(asio::use_awaitable, ec));
            if (!ec) answer.assign(buf, sizeof buf);
            // In the tampered run the site decides when to stop. If the client stopped it after a
            // failed read, the site might not have received the hello yet.
            if (!tampered) io.stop();
          },
          asio::detached);
      // The 5 seconds are only a limit for a run in which neither side calls stop(); the strings
      // then stay empty and the checks fail.
      io.run_for(std::chrono::seconds(5));
      if (tampered) {
        EXPECT_EQ(at_site, hello.substr(0, 5));
        EXPECT_EQ(answer, "");
      } else {
        // 0x16 marks a handshake record and 0x0303 is the version that TLS 1.3 still writes in its
        // record headers.
        EXPECT_EQ(answer.substr(0, 3), std::string("\x16\x03\x03"));
        EXPECT_EQ(answer[5], '\x02');  // ServerHello
        EXPECT_EQ(at_site, "");
      }
    }
  }
}

}  // namespace
}  // namespace kestrune::engine::transport
