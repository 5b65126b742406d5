// The REALITY + VLESS + Vision test server as a program, for the namespace tests and the
// benchmark: kestrune-reality-test-server LISTEN_IP PORT PRIVATE_KEY SHORT_ID UUID DEST_IP
// DEST_PORT [fallback-always]. Prints "listening" once it accepts, and a line per connection event.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "core/engine/proxy/server_settings.h"
#include "core/engine/proxy/tests/reality/reality_server.h"
#include "core/engine/transport/reality/reality_auth.h"

using namespace kestrune::engine;

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr,
                 "usage: %s LISTEN_IP PORT PRIVATE_KEY SHORT_ID UUID DEST_IP DEST_PORT "
                 "[fallback-always]\n",
                 argv[0]);
    return 2;
  }
  testing::reality::VlessServerConfig config;
  auto key = transport::reality::decode_key(argv[3]);
  if (!key || key->size() != 32) {
    std::fprintf(stderr, "bad private key\n");
    return 2;
  }
  std::memcpy(config.reality.private_key.data(), key->data(), 32);
  std::array<std::uint8_t, 8> sid{};
  std::string hex = argv[4];
  for (std::size_t i = 0; i + 1 < hex.size() + 1 && i / 2 < 8 && i < hex.size(); i += 2)
    sid[i / 2] = std::uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16));
  config.reality.short_ids.push_back(sid);
  auto id = proxy::parse_user_id(argv[5], "vless");
  if (!id) {
    std::fprintf(stderr, "bad uuid\n");
    return 2;
  }
  std::memcpy(config.id.data(), id->data(), 16);
  config.dest = {asio::ip::make_address(argv[6]), std::uint16_t(std::atoi(argv[7]))};
  config.reality.always_fall_back = argc > 8 && std::string(argv[8]) == "fallback-always";
  config.log = [](const std::string& s) { std::cerr << s << std::endl; };

  std::signal(SIGPIPE, SIG_IGN);  // the kernel copy writes to sockets whose peer may be gone
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(
      io, {asio::ip::make_address(argv[1]), std::uint16_t(std::atoi(argv[2]))});
  asio::signal_set stop(io, SIGTERM, SIGINT);
  stop.async_wait([&](auto, auto) { io.stop(); });
  asio::co_spawn(io, testing::reality::listen(acceptor, config), asio::detached);
  std::cerr << "listening" << std::endl;
  io.run();
  return 0;
}
