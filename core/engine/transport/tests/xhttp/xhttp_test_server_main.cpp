// The tests' XHTTP server (VLESS inside XHTTP on TCP, TLS or REALITY) as a program, for the
// namespace tests, the benchmark and the sandbox. Run with --help for its options; the older
// positional form stays: ADDRESS PORT PATH UUID [CERT KEY]. Prints "ready" once it accepts.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "core/engine/proxy/server_settings.h"
#include "core/engine/testing/server_args.h"
#include "core/engine/transport/reality/reality_auth.h"
#include "core/engine/transport/tests/xhttp/xhttp_test_listener.h"

using namespace kestrune::engine;

namespace {

constexpr const char* kUsage =
    "usage: kestrune-xhttp-test-server [--config FILE] --listen ADDRESS --port PORT\n"
    "         --path PATH --id UUID [--cert PEM --key PEM]\n"
    "         [--private-key KEY --short-id HEX[,HEX...] --dest ADDRESS:PORT]\n"
    "An XHTTP server carrying VLESS (modes packet-up, stream-up and stream-one), for tests only:\n"
    "HTTP/1.1 on plain TCP, HTTP/1.1 or HTTP/2 (by ALPN) on TLS with --cert and --key, or\n"
    "HTTP/2 on REALITY with --private-key, --short-id and --dest.\n"
    "  --listen, --port  where it accepts connections\n"
    "  --path            the path it serves, e.g. /xh\n"
    "  --id              the VLESS user id\n"
    "  --cert, --key     PEM files of its TLS certificate chain and key\n"
    "  --private-key     REALITY: the server's X25519 key, base64 URL-safe\n"
    "  --short-id        REALITY: the shortIds it admits (\"\" is the empty one)\n"
    "  --dest            REALITY: the site whose handshake clients that don't authenticate get\n"
    "  --config FILE     a JSON object of the same names, e.g. {\"port\": 443}\n";

// Usage goes to stderr together with the reason, which keeps stdout for "ready" and the help text.
// The 2 it returns becomes the exit status, so main can write `return fail(...)`.
int fail(const std::string& why) {
  std::fprintf(stderr, "kestrune-xhttp-test-server: %s\n%s", why.c_str(), kUsage);
  return 2;
}

// Reads argv[1] to argv[4] without checking, so the caller must have made sure that argc is 5 or
// 7. The values go under the same keys as the named options, which lets main check both forms with
// one set of tests.
testing::ServerArgs positional(int argc, char** argv) {
  testing::ServerArgs a;
  a.values = {{"listen", argv[1]}, {"port", argv[2]}, {"path", argv[3]}, {"id", argv[4]}};
  if (argc == 7) {
    a.values["cert"] = argv[5];
    a.values["key"] = argv[6];
  }
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  testing::ServerArgs args;
  // The count alone can't tell the forms apart: `--listen A --port P` also gives argc 5. A leading
  // '-' in the first argument decides for named options.
  if ((argc == 5 || argc == 7) && argv[1][0] != '-') {
    args = positional(argc, argv);
  } else {
    auto parsed = testing::parse_server_args(
        argc, argv,
        {"listen", "port", "path", "id", "cert", "key", "private-key", "short-id", "dest"}, {});
    if (!parsed) return fail(parsed.error().text());
    args = std::move(*parsed);
  }
  // Tested before the required options, so that asking for help doesn't fail on a missing
  // --listen.
  if (args.has("help")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  for (const char* need : {"listen", "port", "path", "id"})
    if (!args.has(need)) return fail(std::string("missing --") + need);
  // One option of a group is enough to select it, so a half-given set is refused below instead of
  // falling back to plain TCP: --cert alone makes tls true and then fails for want of --key.
  bool tls = args.has("cert") || args.has("key");
  bool reality = args.has("private-key") || args.has("short-id") || args.has("dest");
  if (tls && reality) return fail("TLS or REALITY, not both");
  if (tls && !(args.has("cert") && args.has("key"))) return fail("TLS needs --cert and --key");
  if (reality && !(args.has("private-key") && args.has("short-id") && args.has("dest")))
    return fail("REALITY needs --private-key, --short-id and --dest");

  testing::XhttpServerOptions options;
  options.path = args.get("path");
  auto id = proxy::parse_user_id(args.get("id"), "vless");
  if (!id) return fail("bad --id");
  options.id = *id;
  options.connect = testing::xhttp_connect_tcp;

  testing::ServerHandshake handshake = testing::plain_handshake();
  if (tls)
    handshake =
        testing::tls_handshake(testing::xhttp_server_tls(args.get("cert"), args.get("key")));
  if (reality) {
    testing::reality::ServerConfig config;
    auto key = transport::reality::decode_key(args.get("private-key"));
    // std::copy doesn't check the room at its destination, so the length has to be settled first.
    if (!key || key->size() != 32) return fail("bad --private-key");
    std::copy(key->begin(), key->end(), config.private_key.begin());
    auto short_ids = testing::parse_short_ids(args.get("short-id"));
    if (!short_ids) return fail(short_ids.error().text());
    config.short_ids = std::move(*short_ids);
    auto dest = testing::parse_endpoint(args.get("dest"));
    if (!dest) return fail("--dest: " + dest.error().text());
    handshake = testing::reality_handshake(
        std::move(config), *dest, [](const std::string& s) { std::cerr << s << std::endl; });
  }

  // Writing to a socket whose peer has gone would otherwise raise SIGPIPE and end the process;
  // ignored, the write fails with an error instead.
  std::signal(SIGPIPE, SIG_IGN);
  // Declared before io and so destroyed after it: coroutines still suspended when io goes away
  // were started with this server.
  testing::XhttpTestServer server(options);
  auto endpoint = testing::listen_endpoint(args);
  if (!endpoint) return fail(endpoint.error().text());
  asio::io_context io(1);
  // This constructor opens, binds and listens, and throws if it can't. Clients can therefore
  // connect from here on, even before io.run() starts the accept loop.
  asio::ip::tcp::acceptor acceptor(io, *endpoint);
  asio::signal_set stop(io, SIGTERM, SIGINT);
  // Stopping io makes run() return without waiting for open connections to finish.
  stop.async_wait([&](auto, auto) { io.stop(); });
  asio::co_spawn(io, testing::xhttp_accept_loop(server, acceptor, handshake), asio::detached);
  std::printf("ready\n");
  // stdout is fully buffered when it is a pipe, so without the flush a parent process waiting for
  // "ready" would not see it while the server runs.
  std::fflush(stdout);
  io.run();
}
