// kestrune-xhttp-test-server ADDRESS PORT PATH UUID [CERT KEY]: the tests' XHTTP server as a
// program, for the namespace tests (it runs in the test internet's namespace). Prints "ready".
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <cstdio>

#include "core/engine/proxy/server_settings.h"
#include "core/engine/transport/tests/xhttp/xhttp_test_listener.h"

using namespace kestrune::engine;

int main(int argc, char** argv) {
  if (argc != 5 && argc != 7) {
    std::fprintf(stderr, "usage: %s ADDRESS PORT PATH UUID [CERT KEY]\n", argv[0]);
    return 2;
  }
  testing::XhttpServerOptions options;
  options.path = argv[3];
  auto id = proxy::parse_user_id(argv[4], "vless");
  if (!id) return 2;
  options.id = *id;
  options.connect = testing::xhttp_connect_tcp;
  testing::XhttpTestServer server(options);
  asio::io_context io(1);
  auto handshake = argc == 7 ? testing::tls_handshake(testing::xhttp_server_tls(argv[5], argv[6]))
                             : testing::plain_handshake();
  asio::ip::tcp::acceptor acceptor(
      io, {asio::ip::make_address(argv[1]), std::uint16_t(std::atoi(argv[2]))});
  asio::co_spawn(io, testing::xhttp_accept_loop(server, acceptor, handshake), asio::detached);
  std::printf("ready\n");
  std::fflush(stdout);
  io.run();
}
