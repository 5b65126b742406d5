/*
 * Runs the relay over real loopback connections and checks what the two outer sockets see. Bytes
 * go from app through client to server_side and out at remote, and replies take the same path
 * back. Each test spawns the relay first, then plays both outer ends on the same io_context, so
 * the relay moves on only while the test drives that context.
 */
#include "core/engine/instance/relay.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "core/engine/common/socket_stream.h"
#include "core/engine/testing/run.h"

namespace kestrune::engine::instance {
namespace {

using asio::ip::tcp;

// Two connected loopback sockets.
std::pair<tcp::socket, tcp::socket> socket_pair(asio::io_context& io) {
  tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  tcp::socket left(io);
  left.connect(a.local_endpoint());
  tcp::socket right = a.accept();
  return {std::move(left), std::move(right)};
}

// The error is dropped, so a plain end and a reset both finish the read and yield whatever arrived
// before them.
asio::awaitable<std::string> read_all(tcp::socket& s) {
  std::string out;
  asio::error_code ec;
  co_await asio::async_read(s, asio::dynamic_buffer(out),
                            asio::redirect_error(asio::use_awaitable, ec));
  co_return out;
}

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [a, b] = socket_pair(io);
    // The relay gets b and c; the test keeps a and d, the far ends of those two connections.
    app = std::move(a);
    client = std::make_unique<SocketStream>(std::move(b));
    auto [c, d] = socket_pair(io);
    server_side = std::make_unique<SocketStream>(std::move(c));
    remote = std::move(d);
  }
  void run_relay(std::chrono::milliseconds idle) {
    // Only queues the relay: it starts once the context runs.
    asio::co_spawn(
        io,
        [this, idle]() -> asio::awaitable<void> {
          co_await relay(*client, *server_side, idle);
          relayed = true;
        },
        asio::detached);
  }

  asio::io_context io;
  tcp::socket app{io};
  tcp::socket remote{io};
  std::unique_ptr<SocketStream> client, server_side;
  bool relayed = false;
};

TEST_F(RelayTest, CarriesBothWaysAndPassesHalfCloseOn) {
  run_relay(std::chrono::seconds(30));
  std::string request(300000, 'q');
  std::string seen_request = testing::run(io, [&]() -> asio::awaitable<std::string> {
    co_await asio::async_write(app, asio::buffer(request), asio::use_awaitable);
    app.shutdown(tcp::socket::shutdown_send);
    co_return co_await read_all(remote);  // ends with the passed-on half-close
  }());
  EXPECT_EQ(seen_request.size(), request.size());
  // The other direction still works after the half-close.
  std::string seen_reply = testing::run(io, [&]() -> asio::awaitable<std::string> {
    co_await asio::async_write(remote, asio::buffer(std::string(70000, 'r')), asio::use_awaitable);
    remote.shutdown(tcp::socket::shutdown_send);
    co_return co_await read_all(app);
  }());
  EXPECT_EQ(seen_reply, std::string(70000, 'r'));
  // A stopped context runs nothing more until restart; the short run then lets the relay finish
  // and set its flag.
  io.restart();
  io.run_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(relayed);
}

TEST_F(RelayTest, AnAbruptCloseClosesTheOtherSide) {
  run_relay(std::chrono::seconds(30));
  // Linger with a zero timeout makes close abort the connection instead of ending it in order.
  app.set_option(asio::socket_base::linger(true, 0));
  app.close();  // a reset
  std::string rest = testing::run(io, read_all(remote));
  EXPECT_EQ(rest, "");
#ifdef _WIN32
  // Wine reports a reset on loopback as a plain end, which is passed on as a half-close.
  remote.close();
#endif
  io.restart();
  io.run_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(relayed);
}

TEST_F(RelayTest, IdleConnectionsAreClosed) {
  run_relay(std::chrono::milliseconds(200));
  auto start = std::chrono::steady_clock::now();
  std::string rest = testing::run(io, read_all(app));
  EXPECT_EQ(rest, "");
  // The bound sits 50 ms under the idle limit as slack; a relay that closed at once would still
  // fail it.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

}  // namespace
}  // namespace kestrune::engine::instance
