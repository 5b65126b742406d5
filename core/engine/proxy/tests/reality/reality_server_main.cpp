// The REALITY + VLESS + Vision test server as a program, for the namespace tests, the benchmark
// and the sandbox. Run with --help for its options; the older positional form stays:
// LISTEN_IP PORT PRIVATE_KEY SHORT_ID UUID DEST_IP DEST_PORT [fallback-always].
// Prints "listening" once it accepts, and a line per connection event (on standard error).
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
#include "core/engine/testing/server_args.h"
#include "core/engine/transport/reality/reality_auth.h"

using namespace kestrune::engine;

namespace {

constexpr const char* kUsage =
    "usage: kestrune-reality-test-server [--config FILE] --listen ADDRESS --port PORT\n"
    "         --private-key KEY --short-id HEX[,HEX...] --id UUID --dest ADDRESS:PORT\n"
    "         [--fallback-always]\n"
    "       kestrune-reality-test-server --private-key KEY --print-public-key\n"
    "A REALITY server with VLESS and the Vision flow (xtls-rprx-vision), for tests only.\n"
    "  --listen, --port    where it accepts connections\n"
    "  --private-key       the server's X25519 key, base64 URL-safe (clients get its public key)\n"
    "  --short-id          the shortIds it admits, hex, up to 16 digits each (\"\" is the empty "
    "one)\n"
    "  --id                the VLESS user id\n"
    "  --dest              the site whose handshake clients that don't authenticate get\n"
    "  --fallback-always   behave as that site for every client\n"
    "  --print-public-key  print the public key of --private-key and exit\n"
    "  --config FILE       a JSON object of the same names, e.g. {\"port\": 443}\n";

// The older positional form, as the tests and the benchmark call it.
testing::ServerArgs positional(int argc, char** argv) {
  testing::ServerArgs a;
  a.values = {{"listen", argv[1]},      {"port", argv[2]},
              {"private-key", argv[3]}, {"short-id", argv[4]},
              {"id", argv[5]},          {"dest", std::string(argv[6]) + ":" + argv[7]}};
  if (argc > 8 && std::string(argv[8]) == "fallback-always") a.values["fallback-always"] = "1";
  return a;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "kestrune-reality-test-server: %s\n%s", why.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  testing::ServerArgs args;
  if (argc >= 8 && argv[1][0] != '-') {
    args = positional(argc, argv);
  } else {
    auto parsed = testing::parse_server_args(
        argc, argv, {"listen", "port", "private-key", "short-id", "id", "dest"},
        {"fallback-always", "print-public-key"});
    if (!parsed) return fail(parsed.error().text());
    args = std::move(*parsed);
  }
  if (args.has("help")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  auto key = transport::reality::decode_key(args.get("private-key"));
  if (!key || key->size() != 32) return fail("bad or missing --private-key");
  auto pair = transport::tls13::X25519Key::from_private(*key);
  if (!pair) return fail(pair.error().text());
  if (args.has("print-public-key")) {
    std::printf("%s\n", transport::reality::encode_key(pair->pub).c_str());
    return 0;
  }
  for (const char* need : {"listen", "port", "short-id", "id", "dest"})
    if (!args.has(need)) return fail(std::string("missing --") + need);

  testing::reality::VlessServerConfig config;
  config.reality.private_key = pair->priv;
  auto short_ids = testing::parse_short_ids(args.get("short-id"));
  if (!short_ids) return fail(short_ids.error().text());
  config.reality.short_ids = std::move(*short_ids);
  auto id = proxy::parse_user_id(args.get("id"), "vless");
  if (!id) return fail("bad --id");
  std::memcpy(config.id.data(), id->data(), 16);
  auto dest = testing::parse_endpoint(args.get("dest"));
  if (!dest) return fail("--dest: " + dest.error().text());
  config.dest = *dest;
  config.reality.always_fall_back = args.has("fallback-always");
  config.log = [](const std::string& s) { std::cerr << s << std::endl; };

  std::signal(SIGPIPE, SIG_IGN);  // the kernel copy writes to sockets whose peer may be gone
  auto endpoint = testing::listen_endpoint(args);
  if (!endpoint) return fail(endpoint.error().text());
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, *endpoint);
  asio::signal_set stop(io, SIGTERM, SIGINT);
  stop.async_wait([&](auto, auto) { io.stop(); });
  asio::co_spawn(io, testing::reality::listen(acceptor, config), asio::detached);
  std::cerr << "listening" << std::endl;
  io.run();
  return 0;
}
