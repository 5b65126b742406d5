// kestrune-proxy-forward: a local TCP port forwarded through one of our proxy outbounds, so that
// a throughput tool (iperf3) measures the outbound the same way it measures another client's
// port forward.
//   kestrune-proxy-forward LISTEN_PORT TARGET_IP TARGET_PORT OUTBOUND_JSON_FILE
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/engine/common/socket_stream.h"
#include "core/engine/proxy/protocols.h"
#include "core/engine/proxy/tests/loopback_dialer.h"

namespace {

using namespace kestrune;
using namespace kestrune::engine;
using namespace asio::experimental::awaitable_operators;

// Copies one direction until the source ends or either side fails. Finishing with shutdown_write()
// passes the end of data on while leaving the opposite direction open.
asio::awaitable<void> pump(Stream& from, Stream& to) {
  std::vector<char> buf(128 * 1024);
  for (;;) {
    auto n = co_await from.read(asio::buffer(buf));
    if (!n || *n == 0) break;
    auto w = co_await to.write(asio::buffer(buf.data(), *n));
    if (!w) break;
  }
  (void)co_await to.shutdown_write();
}

// The outbound and target are taken by value because this coroutine is detached and must hold what
// it uses by itself.
asio::awaitable<void> serve(asio::ip::tcp::socket s, OutboundPtr out, Destination target) {
  s.set_option(asio::ip::tcp::no_delay(true));
  SocketStream local(std::move(s));
  auto remote = co_await out->dial(target);
  if (!remote) {
    std::cerr << "dial: " << remote.error().text() << "\n";
    co_return;
  }
  // Waits for both directions. pump() returns normally even after an error, so one direction
  // ending doesn't cancel the other, and the streams are closed only when neither pump uses them
  // any more.
  co_await (pump(local, **remote) && pump(**remote, local));
  (*remote)->close();
  local.close();
}

asio::awaitable<void> accept_loop(asio::ip::tcp::acceptor& acceptor, OutboundPtr out,
                                  Destination target) {
  for (;;) {
    auto s = co_await acceptor.async_accept(asio::use_awaitable);
    // Each connection runs in its own coroutine, so a slow dial or a long transfer doesn't hold up
    // the next accept.
    asio::co_spawn(acceptor.get_executor(), serve(std::move(s), out, target), asio::detached);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: kestrune-proxy-forward LISTEN_PORT TARGET_IP TARGET_PORT OUTBOUND_JSON\n";
    return 2;
  }
  std::ifstream in(argv[4]);
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, bad JSON comes back as a discarded value. A file that can't be
  // opened leaves the text empty, which doesn't parse either and gets the same message.
  auto j = nlohmann::json::parse(text.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    std::cerr << "the outbound file isn't a JSON object\n";
    return 2;
  }
  asio::io_context io(1);
  OutboundConfig cfg;
  cfg.tag = "proxy";
  cfg.protocol = j.value("protocol", "");
  cfg.settings = j.value("settings", nlohmann::json::object());
  cfg.streamSettings = j.value("streamSettings", nlohmann::json::object());
  const char* ca = std::getenv("KESTRUNE_CA_FILE");
  auto env = testing::loopback_env(io.get_executor(), ca ? ca : "");
  // Starts out as an error, so a protocol that matches none of the names below is reported through
  // the same path as a failed setup.
  Result<OutboundPtr> out = Error("unknown protocol " + cfg.protocol);
  if (cfg.protocol == "vless") out = proxy::make_vless_outbound(cfg, env);
  if (cfg.protocol == "vmess") out = proxy::make_vmess_outbound(cfg, env);
  if (cfg.protocol == "trojan") out = proxy::make_trojan_outbound(cfg, env);
  if (cfg.protocol == "shadowsocks") out = proxy::make_shadowsocks_outbound(cfg, env);
  if (!out) {
    std::cerr << out.error().text() << "\n";
    return 1;
  }
  Destination target{Network::tcp, Address::of_ip(asio::ip::make_address(argv[2])),
                     std::uint16_t(std::stoi(argv[3]))};
  // Listens on loopback only, so just programs on this machine can use the forward.
  asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                                               std::uint16_t(std::stoi(argv[1]))));
  asio::co_spawn(io, accept_loop(acceptor, *out, target), asio::detached);
  // Keeps running as long as accept_loop() has an accept pending.
  io.run();
  return 0;
}
