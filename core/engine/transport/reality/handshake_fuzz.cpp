// The REALITY client's reading of a server: the handshake parsers on the raw input, and the
// whole client handshake with the input as everything the server sends.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <cstddef>
#include <cstdint>

#include "core/engine/transport/reality/handshake_codec.h"
#include "core/engine/transport/reality/reality_auth.h"
#include "core/engine/transport/reality/reality_client.h"
#include "core/engine/transport/tests/memory_stream.h"

using namespace kestrune::engine;
namespace tls13 = transport::tls13;

// Must keep no state between inputs that changes the outcome, so that a finding can be replayed
// from its input alone; only the client context is shared.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tls13::View in(data, size);
  (void)tls13::parse_server_hello(in);
  (void)tls13::parse_certificate(in);
  (void)tls13::parse_certificate_verify(in);
  (void)transport::reality::temporary_certificate_key(
      in, in.subspan(0, std::min<std::size_t>(size, 32)));
  tls13::HandshakeReader reader;
  reader.add(in);
  // Stops at an error, at an incomplete message or after 64 messages, which bounds the work for
  // inputs made of many tiny ones.
  for (int i = 0; i < 64; ++i) {
    auto m = reader.next();
    if (!m || !*m) break;
  }

  // Created on the first call and reused, which saves the setup for later inputs. The key is
  // random, so it differs between processes.
  static std::shared_ptr<transport::RealityClientContext> context = [] {
    transport::RealitySettings s;
    s.publicKey = tls13::X25519Key::generate().pub;
    return *transport::RealityClientContext::create(s, "");
  }();
  asio::io_context io;
  auto [client, server] = testing::memory_pipe(io.get_executor());
  // The whole input is written and the server's side is closed before the client starts, so the
  // client meets the end of the stream instead of waiting for more. The lambda owns both ends and
  // must outlive the coroutine, which uses its captures; run stays in scope until io.run()
  // returns.
  auto run = [&, c = std::move(client), s = std::move(server)]() mutable -> asio::awaitable<void> {
    (void)co_await s->write(asio::buffer(data, size));
    (void)co_await s->shutdown_write();
    auto r = co_await transport::reality_connect(std::move(c), context, "example.com");
    if (r) {
      std::uint8_t buf[512];
      for (int i = 0; i < 16; ++i) {
        auto n = co_await (*r)->read(asio::buffer(buf));
        if (!n || *n == 0) break;
      }
    }
  };
  asio::co_spawn(io, run(), asio::detached);
  io.run();
  return 0;
}
