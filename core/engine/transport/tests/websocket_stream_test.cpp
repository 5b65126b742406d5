/*
 * Drives the WebSocket client stream over an in-memory pipe against a peer that reads and writes
 * raw frames by hand, so the client's framing is checked by separate code. Client and peer run as
 * coroutines on one io_context and share locals by reference, which the checks after run() then
 * read. The first test follows a full session in a fixed order: handshake, upload, ping and
 * fragments, then close. The second sends a bad handshake reply and expects the connect to fail.
 */
#include "core/engine/transport/websocket_stream.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "core/engine/transport/tests/memory_stream.h"

namespace kestrune::engine::transport {
namespace {

using testing::memory_pipe;
using testing::MemoryStream;

// The server's side of the pipe, spoken by hand.
struct Server {
  MemoryStream& s;
  // Bytes read but not yet consumed. request() and frame() erase only what they parsed, so the
  // start of a frame that arrived along with earlier data stays here for the next call.
  std::string in;

  // Reads until in holds at least n bytes, possibly more. False means the pipe failed or ended
  // first; what had arrived stays in the buffer.
  asio::awaitable<bool> need(std::size_t n) {
    char buf[4096];
    while (in.size() < n) {
      auto r = co_await s.read(asio::buffer(buf));
      if (!r || *r == 0) co_return false;
      in.append(buf, *r);
    }
    co_return true;
  }
  asio::awaitable<std::string> request() {
    for (;;) {
      auto end = in.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::string head = in.substr(0, end + 4);
        in.erase(0, end + 4);
        co_return head;
      }
      // Asking for one byte more than is held forces a new read. The search then starts over from
      // the front, so a blank line split between two reads is still found.
      if (!co_await need(in.size() + 1)) co_return "";
    }
  }
  // Reads one client frame: opcode and unmasked payload; checks that it is masked.
  asio::awaitable<std::pair<int, std::string>> frame() {
    // Opcode -1 matches no real opcode, so a caller comparing opcodes also notices a closed pipe.
    if (!co_await need(2)) co_return std::pair{-1, std::string()};
    // Indexes in afresh on each call, so it stays valid after need() grows the string. The
    // unsigned cast keeps bytes from 0x80 up from turning negative in the shifts below.
    auto b = [&](std::size_t i) { return std::uint8_t(in[i]); };
    int opcode = b(0) & 0x0F;
    EXPECT_TRUE(b(0) & 0x80) << "fragmented client frame";
    EXPECT_TRUE(b(1) & 0x80) << "unmasked client frame";
    std::uint64_t len = b(1) & 0x7F;
    std::size_t h = 2;
    // 126 and 127 are markers for a big-endian length in the next 2 or 8 bytes. A 300-byte payload
    // has 126, 0x01, 0x2C, and (1 << 8) | 44 = 300.
    if (len == 126) {
      co_await need(4);
      len = (b(2) << 8) | b(3);
      h = 4;
    } else if (len == 127) {
      co_await need(10);
      len = 0;
      for (int i = 0; i < 8; ++i) len = (len << 8) | b(2 + i);
      h = 10;
    }
    co_await need(h + 4 + len);
    std::uint8_t key[4];
    for (int i = 0; i < 4; ++i) key[i] = b(h + i);
    std::string payload = in.substr(h + 4, len);
    // The 4-byte mask repeats over the payload, so byte 5 is undone with key[1].
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = char(payload[i] ^ key[i % 4]);
    in.erase(0, h + 4 + len);
    co_return std::pair{opcode, payload};
  }
  // Server frames carry no mask, so the second byte is the bare length. Payloads from 126 bytes
  // use the 16-bit form, which limits this helper to 65535 bytes.
  static std::string server_frame(int opcode, const std::string& payload, bool fin = true) {
    std::string f;
    f += char((fin ? 0x80 : 0) | opcode);
    if (payload.size() < 126) {
      f += char(payload.size());
    } else {
      f += char(126);
      f += char(payload.size() >> 8);
      f += char(payload.size() & 0xFF);
    }
    return f + payload;
  }
};

std::string header_value(const std::string& head, const std::string& name) {
  // The leading line break ties the match to the start of a header line. The match is
  // case-sensitive, so the client must write the names exactly as the test does.
  auto pos = head.find("\r\n" + name + ": ");
  if (pos == std::string::npos) return "";
  pos += name.size() + 4;
  return head.substr(pos, head.find("\r\n", pos) - pos);
}

TEST(WebSocketStream, HandshakeFramesAndControlMessages) {
  asio::io_context io;
  auto [client_end, server_end] = memory_pipe(io.get_executor());
  Server server{*server_end, {}};
  std::string received;
  bool done = false;
  // Too long for the 16-bit length form, so the client has to split it or use the 64-bit one. The
  // pattern repeats only every 256 bytes, which exposes a wrongly unmasked or misplaced part.
  std::string upload(100000, 'a');
  for (std::size_t i = 0; i < upload.size(); ++i) upload[i] = char(i * 7);

  auto client = [&]() -> asio::awaitable<void> {
    WsRequest req{"/vlws?ed=1", "cdn.example", {{"User-Agent", "test"}}};
    auto ws = co_await websocket_connect(std::move(client_end), req);
    EXPECT_TRUE(ws) << ws.error().text();
    if (!ws) co_return;
    auto w = co_await (*ws)->write(asio::buffer(upload));
    EXPECT_TRUE(w);
    char buf[7];  // small reads split frames
    for (;;) {
      auto r = co_await (*ws)->read(asio::buffer(buf));
      EXPECT_TRUE(r) << r.error().text();
      if (!r || *r == 0) break;
      received.append(buf, *r);
    }
    done = true;
  };

  auto serve = [&]() -> asio::awaitable<void> {
    std::string head = co_await server.request();
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET /vlws?ed=1 HTTP/1.1");
    EXPECT_EQ(header_value(head, "Host"), "cdn.example");
    EXPECT_EQ(header_value(head, "Upgrade"), "websocket");
    EXPECT_EQ(header_value(head, "Sec-WebSocket-Version"), "13");
    EXPECT_EQ(header_value(head, "User-Agent"), "test");
    std::string key = header_value(head, "Sec-WebSocket-Key");
    // The accept header's name is in lower case here, so the client must match header names
    // without regard to case.
    std::string reply =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nsec-websocket-accept: " +
        websocket_accept(key) + "\r\n\r\n";
    // The first data arrives in the same segment as the response header.
    reply += Server::server_frame(0x2, "hello ");
    (void)co_await server.s.write(asio::buffer(reply));
    std::string up;
    // Counts bytes, not frames, so the client is free to cut the upload as it likes.
    while (up.size() < upload.size()) {
      auto [op, payload] = co_await server.frame();
      EXPECT_EQ(op, 0x2);
      if (op != 0x2) co_return;
      up += payload;
    }
    EXPECT_TRUE(up == upload);
    // The ping must be answered but not show up in the data. The fragmented message continues with
    // opcode 0x0, and its 300 bytes also make the client parse a 16-bit length.
    std::string more =
        Server::server_frame(0x9, "are you there") + Server::server_frame(0x2, "frag", false) +
        Server::server_frame(0x0, std::string(300, 'm')) + Server::server_frame(0x2, "!");
    (void)co_await server.s.write(asio::buffer(more));
    auto [op, payload] = co_await server.frame();
    EXPECT_EQ(op, 0xA);
    EXPECT_EQ(payload, "are you there");
    // Status 1000 (0x03E8), normal closure; the client is expected to send the same code back.
    std::string close = Server::server_frame(0x8, std::string("\x03\xe8", 2));
    (void)co_await server.s.write(asio::buffer(close));
    auto [cop, cpayload] = co_await server.frame();
    EXPECT_EQ(cop, 0x8);
    EXPECT_EQ(cpayload, std::string("\x03\xe8", 2));
  };

  asio::co_spawn(io, serve(), asio::detached);
  asio::co_spawn(io, client(), asio::detached);
  io.run();
  // Stays false if the connect failed, since the client then returns before its read loop.
  EXPECT_TRUE(done);
  EXPECT_EQ(received, "hello frag" + std::string(300, 'm') + "!");
}

TEST(WebSocketStream, RefusesAWrongAcceptOrStatus) {
  for (std::string reply : {"HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: x\r\n\r\n",
                            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}) {
    asio::io_context io;
    auto [client_end, server_end] = memory_pipe(io.get_executor());
    // Empty until the connect returns, which tells a connect that never finished from one that was
    // refused.
    std::optional<Result<StreamPtr>> got;
    auto client = [&](StreamPtr c) -> asio::awaitable<void> {
      WsRequest req{"/", "h", {}};
      got.emplace(co_await websocket_connect(std::move(c), req));
    };
    auto serve = [&]() -> asio::awaitable<void> {
      (void)co_await server_end->write(asio::buffer(reply));
    };
    asio::co_spawn(io, serve(), asio::detached);
    asio::co_spawn(io, client(std::move(client_end)), asio::detached);
    io.run();
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(*got) << reply;
  }
}

}  // namespace
}  // namespace kestrune::engine::transport
