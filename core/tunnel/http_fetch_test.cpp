// The probe's HTTP client against loopback servers, and URL parsing.
#include "core/tunnel/http_fetch.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "core/engine/common/socket_stream.h"
#include "core/engine/testing/run.h"
#include "core/tunnel/url.h"

namespace kestrune::tunnel {
namespace {

using asio::ip::tcp;

// A loopback HTTP server: each path has a canned answer; "/silent" never answers.
class CannedServer {
 public:
  // Port 0 lets the system choose a free port, which port() then reads back. The accept armed here
  // makes no progress until the io_context runs inside FetchTest::get.
  explicit CannedServer(asio::io_context& io)
      : acceptor_(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    accept();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port()); }
  // Keyed by the request target with its query, so "/c?x=1" is one key. An unlisted target gets a
  // 404.
  std::map<std::string, std::string> answers;
  // Request heads in order of arrival, so back() is the last hop of a redirect chain.
  std::vector<std::string> requests;

 private:
  // Re-arms itself after each connection. Since serve runs detached, a connection held open by
  // "/silent" does not delay the next accept. An accept error ends the loop.
  void accept() {
    acceptor_.async_accept([this](asio::error_code ec, tcp::socket s) {
      if (ec) return;
      asio::co_spawn(acceptor_.get_executor(), serve(std::move(s)), asio::detached);
      accept();
    });
  }
  // Taking the socket by value puts it in the coroutine frame, so each co_return closes the
  // connection.
  asio::awaitable<void> serve(tcp::socket s) {
    std::string head;
    asio::error_code ec;
    co_await asio::async_read_until(s, asio::dynamic_buffer(head), "\r\n\r\n",
                                    asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    // Cutting at the blank line also drops the last header's line ending, which is why the
    // expected request ends in "Connection: close" with no CRLF.
    requests.push_back(head.substr(0, head.find("\r\n\r\n")));
    // "GET " takes four characters, so "GET /c?x=1 HTTP/1.1" yields "/c?x=1".
    std::string path = head.substr(4, head.find(' ', 4) - 4);
    if (path == "/silent") {
      char c;
      // This read completes only when the client sends more or goes away, which holds the
      // connection open without an answer.
      co_await s.async_read_some(asio::buffer(&c, 1),
                                 asio::redirect_error(asio::use_awaitable, ec));
      co_return;
    }
    // The copy lives in the coroutine frame, so the buffer stays valid while the write is
    // suspended.
    std::string answer = answers.count(path) ? answers[path] : "HTTP/1.1 404 Not Found\r\n\r\n";
    co_await asio::async_write(s, asio::buffer(answer),
                               asio::redirect_error(asio::use_awaitable, ec));
    // The half-close marks the end of a body sent without Content-Length. The read after it keeps
    // the socket open until the client closes or sends something.
    s.shutdown(tcp::socket::shutdown_send, ec);
    char sink[256];
    co_await s.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
  }
  tcp::acceptor acceptor_;
};

class FetchTest : public ::testing::Test {
 protected:
  asio::io_context io;
  CannedServer server{io};
  int dials = 0;

  // Drives one fetch to its end on the calling thread, with client and server sharing the same
  // io_context. Every domain name is dialled as 127.0.0.1.
  Result<FetchResult> get(const std::string& url, FetchOptions options = {}) {
    Dial dial = [this](engine::Destination to) -> asio::awaitable<Result<engine::StreamPtr>> {
      ++dials;
      tcp::socket s(io);
      asio::error_code ec;
      tcp::endpoint ep(to.address.is_domain() ? asio::ip::make_address("127.0.0.1") : to.address.ip,
                       to.port);
      co_await s.async_connect(ep, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return Error(ec.message());
      co_return engine::StreamPtr(std::make_unique<engine::SocketStream>(std::move(s)));
    };
    auto strand = asio::make_strand(io);
    std::optional<Result<FetchResult>> out;
    asio::co_spawn(
        strand,
        [&]() -> asio::awaitable<void> {
          // The reference captures are valid because get() stays in io.run() until the result is
          // stored. The stop is needed since the server's pending accept would otherwise keep
          // run() from returning.
          out.emplace(co_await Fetch(dial, url, options));
          io.stop();
        },
        asio::detached);
    // Clears the stopped state left by an earlier get(); without it run() would return at once and
    // out would be empty.
    io.restart();
    io.run();
    return std::move(*out);
  }
};

TEST_F(FetchTest, StatusesBodiesAndTheRequestItSends) {
  server.answers["/generate_204"] = "HTTP/1.1 204 No Content\r\n\r\n";
  server.answers["/forbidden"] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 4\r\n\r\nnope";
  server.answers["/chunked"] =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
  // With no length given, only the end of the connection delimits this body, and its 200000 bytes
  // exceed the default limit of 65536.
  server.answers["/big"] = "HTTP/1.1 200 OK\r\n\r\n" + std::string(200000, 'b');
  // The interim 100 has to be skipped; taking it as the answer would lose the "ok" body.
  server.answers["/continue"] =
      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

  auto r = get(server.base() + "/generate_204");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->status, 204);
  EXPECT_EQ(server.requests.back(),
            "GET /generate_204 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                "\r\nUser-Agent: kestrune-vpn\r\nAccept: */*\r\n"
                "Connection: close");
  r = get(server.base() + "/forbidden");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(r->body, "nope");
  r = get(server.base() + "/chunked");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->body, "hello world");
  r = get(server.base() + "/big");  // read up to the limit, then closed
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->body.size(), 65536u);
  r = get(server.base() + "/continue");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->body, "ok");
}

TEST_F(FetchTest, FollowsRedirectsUpToALimit) {
  // The chain covers a relative Location, then an absolute one with a query: /a, /b and /c?x=1
  // make the three dials checked below.
  server.answers["/a"] = "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n";
  server.answers["/b"] = "HTTP/1.1 301 Moved\r\nLocation: " + server.base() + "/c?x=1\r\n\r\n";
  server.answers["/c?x=1"] = "HTTP/1.1 204 No Content\r\n\r\n";
  server.answers["/loop"] = "HTTP/1.1 307 Again\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n";
  auto r = get(server.base() + "/a");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->status, 204);
  EXPECT_EQ(server.requests.back().substr(0, 15), "GET /c?x=1 HTTP");
  EXPECT_EQ(dials, 3);  // no connection is kept alive
  FetchOptions few;
  few.maxRedirects = 3;
  r = get(server.base() + "/loop", few);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Get \"" + server.base() + "/loop\": stopped after 3 redirects");
}

TEST_F(FetchTest, ASilentServerTimesOutWithinTheLimit) {
  FetchOptions quick;
  quick.timeout = std::chrono::milliseconds(300);
  auto start = std::chrono::steady_clock::now();
  auto r = get(server.base() + "/silent", quick);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Get \"" + server.base() + "/silent\": timed out");
  // The lower bound leaves 50 ms of slack under the 300 ms limit; the upper one is far below the
  // default of 10 s, so it shows that the option was honoured.
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::seconds(3));
}

TEST(Url, ParsesAndResolves) {
  auto u = ParseUrl("https://[2001:db8::1]:8443/p/q?x#frag");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->host, "2001:db8::1");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->target, "/p/q?x");
  EXPECT_EQ(u->Authority(), "[2001:db8::1]:8443");
  // A relative reference replaces everything after the last slash of the path, query included:
  // "/p/q?x" with "r" becomes "/p/r".
  auto rel = ResolveLocation(*u, "r");
  ASSERT_TRUE(rel.ok());
  EXPECT_EQ(rel->ToString(), "https://[2001:db8::1]:8443/p/r");
  EXPECT_EQ(ParseUrl("http://h")->target, "/");
  // The scheme is matched without regard to case, and port 80 is left out of the authority because
  // it is the default for http.
  EXPECT_EQ(ParseUrl("HTTP://h:80/x")->Authority(), "h");
  // In order: another scheme, no scheme, an empty host, a port above 65535, and user information
  // before the host.
  for (const char* bad : {"ftp://h/", "h/x", "http:///x", "http://h:99999/", "http://u@h/"}) {
    EXPECT_FALSE(ParseUrl(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace kestrune::tunnel
