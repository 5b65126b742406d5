// The Shadowsocks client's download side against a server double that seals its records with the
// protocol's own key schedule and sends them cut at awkward places: every byte arrives once and
// in order whatever the reader's buffer size, whether the reader first waits with
// wait_readable() or not, and a forged record ends the stream with an error after the bytes
// before it.
#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <chrono>

#include "core/engine/proxy/protocols.h"
#include "core/engine/proxy/shadowsocks_cipher.h"
#include "core/engine/proxy/tests/loopback_dialer.h"
#include "core/engine/testing/run.h"

namespace kestrune::engine::proxy {
namespace {

using asio::ip::tcp;
using nlohmann::json;

constexpr const char* password = "stream-test";

// The server's side of the download: its salt, then records for the payload sizes given, each
// sealed with the subkey of that salt and a counting nonce. forge_last flips a bit in the last
// record's tag.
std::vector<std::uint8_t> server_records(const std::vector<std::size_t>& sizes, bool forge_last,
                                         std::string& plain) {
  auto method = *shadowsocks::find_method("aes-128-gcm");
  auto master = shadowsocks::master_key(password, method.key_size);
  std::vector<std::uint8_t> wire(method.salt_size);
  crypto::random_bytes(wire);
  auto key = shadowsocks::subkey(master, wire);
  auto aead = crypto::Aead::make(method.cipher, key, true);
  EXPECT_TRUE(aead);
  shadowsocks::Nonce nonce;
  for (std::size_t size : sizes) {
    std::string payload;
    for (std::size_t i = 0; i < size; ++i) payload += char('a' + (plain.size() + i) % 23);
    std::uint8_t len[2] = {std::uint8_t(size >> 8), std::uint8_t(size)};
    std::size_t at = wire.size();
    wire.resize(at + 2 + 16 + size + 16);
    aead->seal(nonce.bytes, {len, 2}, wire.data() + at);
    nonce.next();
    aead->seal(nonce.bytes, crypto::bytes_of(payload), wire.data() + at + 2 + 16);
    nonce.next();
    plain += payload;
  }
  if (forge_last) wire.back() ^= 1;
  return wire;
}

// Takes the client's request, then sends wire in pieces of the sizes given (the last one
// repeats), pausing between them so that they arrive apart, and closes.
asio::awaitable<void> serve(tcp::acceptor& acceptor, std::vector<std::uint8_t> wire,
                            std::vector<std::size_t> pieces) {
  auto s = co_await acceptor.async_accept(asio::use_awaitable);
  std::uint8_t request[4096];
  asio::error_code ec;
  co_await s.async_read_some(asio::buffer(request), asio::redirect_error(asio::use_awaitable, ec));
  asio::steady_timer pause(s.get_executor());
  std::size_t at = 0;
  for (std::size_t i = 0; at < wire.size() && !ec; ++i) {
    std::size_t n = std::min(pieces[std::min(i, pieces.size() - 1)], wire.size() - at);
    co_await asio::async_write(s, asio::buffer(wire.data() + at, n),
                               asio::redirect_error(asio::use_awaitable, ec));
    at += n;
    pause.expires_after(std::chrono::milliseconds(1));
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  s.close();
}

struct Download {
  std::string data;
  std::optional<Error> error;
};

// Reads to the end, cycling through the buffer sizes given, each read after wait_readable()
// when wait is set.
asio::awaitable<Result<Download>> download(Outbound& out, std::vector<std::size_t> reads,
                                           bool wait) {
  Destination to{Network::tcp, Address::of_domain("example.com"), 443};
  auto s = co_await out.dial(to);
  if (!s) co_return s.error();
  Download d;
  std::vector<std::uint8_t> buf(65536);
  for (std::size_t i = 0;; ++i) {
    if (wait) {
      auto w = co_await (*s)->wait_readable();
      if (!w) co_return w.error();
    }
    std::size_t size = reads[i % reads.size()];
    auto n = co_await (*s)->read(asio::buffer(buf.data(), size));
    if (!n) {
      d.error = n.error();
      break;
    }
    if (*n == 0) break;
    d.data.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
  (*s)->close();
  co_return d;
}

TEST(ShadowsocksStream, DeliversEveryRecordWhateverTheCutsAndReadSizes) {
  struct Case {
    const char* name;
    std::vector<std::size_t> records;  // payload sizes; 0 is an empty record
    std::vector<std::size_t> pieces;   // how the server cuts its bytes
    std::vector<std::size_t> reads;    // the reader's buffer sizes
    bool forge_last;
  };
  const std::vector<Case> cases = {
      {"full records into large reads", {16383, 16383, 16383, 100}, {1 << 20}, {65536}, false},
      {"records larger than the read", {16383, 9000, 1}, {70000}, {1000, 7, 4096}, false},
      {"one byte at a time", {0, 3, 40, 0, 2}, {1}, {1, 65536}, false},
      {"cut inside lengths and tags", {5000, 16383, 777, 12}, {17, 33, 4099}, {20000, 3}, false},
      {"empty records between", {0, 0, 10, 0, 16383, 0}, {18, 50, 65536}, {65536, 5}, false},
      {"forged after good ones", {1000, 16383, 500}, {3000}, {65536, 100}, true},
  };
  for (bool wait : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (wait ? ", waiting first" : ""));
      asio::io_context io;
      tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
      OutboundConfig cfg;
      cfg.tag = "proxy";
      cfg.protocol = "shadowsocks";
      cfg.settings = {{"servers", json::array({{{"address", "127.0.0.1"},
                                                {"port", acceptor.local_endpoint().port()},
                                                {"method", "aes-128-gcm"},
                                                {"password", password}}})}};
      auto out = make_shadowsocks_outbound(cfg, testing::loopback_env(io.get_executor()));
      ASSERT_TRUE(out) << out.error().text();
      std::string plain;
      auto wire = server_records(c.records, c.forge_last, plain);
      asio::co_spawn(io, serve(acceptor, std::move(wire), c.pieces), asio::detached);
      auto got = testing::run_for(io, download(**out, c.reads, wait), std::chrono::seconds(20));
      ASSERT_TRUE(got.has_value()) << "the download did not end";
      ASSERT_TRUE(got->ok()) << got->error().text();
      const Download& d = **got;
      if (c.forge_last) {
        ASSERT_TRUE(d.error.has_value()) << "a forged record was taken";
        std::size_t good = plain.size() - c.records.back();
        EXPECT_EQ(d.data.size(), good);
        EXPECT_TRUE(d.data == plain.substr(0, good)) << "the bytes before it arrived changed";
      } else {
        EXPECT_FALSE(d.error.has_value()) << d.error->text();
        EXPECT_EQ(d.data.size(), plain.size());
        EXPECT_TRUE(d.data == plain) << "the download arrived changed";
      }
    }
  }
}

}  // namespace
}  // namespace kestrune::engine::proxy
