#include "core/engine/proxy/tests/reality/reality_server.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <cstring>

#include "core/engine/common/socket_stream.h"
#include "core/engine/transport/direct_copy.h"

namespace kestrune::engine::testing::reality {

namespace {

using namespace asio::experimental::awaitable_operators;

asio::ip::tcp::socket* socket_of(Stream& s, bool reading) {
  if (auto* p = dynamic_cast<transport::PassThrough*>(&s))
    return reading ? p->raw_read_socket() : p->raw_write_socket();
  if (auto* t = dynamic_cast<SocketStream*>(&s)) return &t->socket();
  return nullptr;
}

// Copies one direction; once both of its ends are plain sockets (Vision's side switched to
// direct copy), the kernel copies the rest.
asio::awaitable<void> pump(Stream& from, Stream& to,
                           const std::function<void(const std::string&)>& log) {
  std::vector<std::uint8_t> buf(64 * 1024);
  for (;;) {
    auto* in = socket_of(from, true);
    auto* out = socket_of(to, false);
    if (in && out) {
      auto n = co_await transport::copy_between_sockets(*in, *out);
      if (log)
        log(n ? "kernel copy: " + std::to_string(*n) + " bytes"
              : "kernel copy: " + n.error().text());
      co_return;
    }
    auto n = co_await from.read(asio::buffer(buf));
    if (!n || *n == 0) break;
    auto w = co_await to.write(asio::buffer(buf.data(), *n));
    if (!w) {
      from.close();
      break;
    }
  }
  (void)co_await to.shutdown_write();
}

asio::awaitable<void> relay(Stream& a, Stream& b,
                            const std::function<void(const std::string&)>& log = {}) {
  co_await (pump(a, b, log) && pump(b, a, log));
  a.close();
  b.close();
}

asio::awaitable<Result<StreamPtr>> connect(const asio::ip::tcp::endpoint& to) {
  asio::ip::tcp::socket s(co_await asio::this_coro::executor);
  asio::error_code ec;
  co_await s.async_connect(to, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return Error(ec.message());
  s.set_option(asio::ip::tcp::no_delay(true), ec);
  co_return StreamPtr(std::make_unique<SocketStream>(std::move(s)));
}

struct Request {
  std::uint8_t command = 0;
  std::string flow;
  asio::ip::tcp::endpoint target;
  std::string host;  // a domain target
  std::uint16_t port = 0;
  Bytes rest;  // bytes after the header
};

// Reads the VLESS request header.
asio::awaitable<Result<Request>> read_request(Stream& in, const proxy::vision::Uuid& id) {
  Bytes buf;
  std::vector<std::uint8_t> chunk(16 * 1024);
  auto need = [&](std::size_t n) -> asio::awaitable<bool> {
    while (buf.size() < n) {
      auto r = co_await in.read(asio::buffer(chunk));
      if (!r || *r == 0) co_return false;
      buf.insert(buf.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(*r));
    }
    co_return true;
  };
  if (!co_await need(18)) co_return Error("short header");
  if (buf[0] != 0 || std::memcmp(buf.data() + 1, id.data(), 16) != 0)
    co_return Error("unknown user");
  std::size_t addons = buf[17];
  std::size_t p = 18 + addons;
  if (!co_await need(p + 4)) co_return Error("short header");
  Request req;
  if (addons >= 2 && buf[18] == 0x0a && buf[19] + 2u <= addons)
    req.flow.assign(buf.begin() + 20, buf.begin() + 20 + buf[19]);
  req.command = buf[p];
  req.port = std::uint16_t((buf[p + 1] << 8) | buf[p + 2]);
  std::uint8_t type = buf[p + 3];
  p += 4;
  if (type == 1) {
    if (!co_await need(p + 4)) co_return Error("short header");
    asio::ip::address_v4::bytes_type b;
    std::memcpy(b.data(), buf.data() + p, 4);
    req.target = {asio::ip::address_v4(b), req.port};
    p += 4;
  } else if (type == 2) {
    if (!co_await need(p + 1) || !co_await need(p + 1 + buf[p])) co_return Error("short header");
    req.host.assign(buf.begin() + std::ptrdiff_t(p + 1),
                    buf.begin() + std::ptrdiff_t(p + 1 + buf[p]));
    p += 1 + buf[p];
  } else if (type == 3) {
    if (!co_await need(p + 16)) co_return Error("short header");
    asio::ip::address_v6::bytes_type b;
    std::memcpy(b.data(), buf.data() + p, 16);
    req.target = {asio::ip::address_v6(b), req.port};
    p += 16;
  } else {
    co_return Error("bad address type");
  }
  req.rest.assign(buf.begin() + std::ptrdiff_t(p), buf.end());
  co_return req;
}

}  // namespace

asio::awaitable<void> fall_back(Served served, const asio::ip::tcp::endpoint& dest,
                                const std::function<void(const std::string&)>& log) {
  if (log) log("fallback: " + served.why_fallback);
  auto site = co_await connect(dest);
  if (!site) {
    if (log) log("fallback: dest: " + site.error().text());
    served.raw->close();
    co_return;
  }
  auto w = co_await (*site)->write(asio::buffer(served.consumed));
  if (w) co_await relay(*served.raw, **site);
}

asio::awaitable<void> serve(asio::ip::tcp::socket socket, const VlessServerConfig& config) {
  auto log = [&](const std::string& s) {
    if (config.log) config.log(s);
  };
  asio::error_code ec;
  socket.set_option(asio::ip::tcp::no_delay(true), ec);
  auto served = co_await accept(std::make_unique<SocketStream>(std::move(socket)), config.reality);
  if (!served) {
    log("handshake failed: " + served.error().text());
    co_return;
  }
  if (!served->tls) {
    co_await fall_back(std::move(*served), config.dest, config.log);
    co_return;
  }
  auto req = co_await read_request(*served->tls, config.id);
  if (!req) {
    log("vless: " + req.error().text());
    served->tls->close();
    co_return;
  }
  if (!req->host.empty()) {
    asio::ip::tcp::resolver resolver(co_await asio::this_coro::executor);
    auto found = co_await resolver.async_resolve(req->host, std::to_string(req->port),
                                                 asio::redirect_error(asio::use_awaitable, ec));
    if (ec || found.empty()) {
      log("vless: can't resolve " + req->host);
      served->tls->close();
      co_return;
    }
    req->target = *found.begin();
  }
  log("vless: command " + std::to_string(req->command) + " flow \"" + req->flow + "\" to " +
      req->target.address().to_string() + ":" + std::to_string(req->target.port()));
  if (req->command != 1 || req->flow != "xtls-rprx-vision") {
    log("vless: only TCP with the Vision flow is served");
    served->tls->close();
    co_return;
  }
  auto target = co_await connect(req->target);
  if (!target) {
    log("vless: target: " + target.error().text());
    served->tls->close();
    co_return;
  }
  proxy::vision::Options o;
  o.id = config.id;
  o.header = {0, 0};
  o.pending = std::move(req->rest);
  auto vision = std::make_unique<proxy::vision::VisionStream>(std::move(served->tls), std::move(o));
  co_await relay(*vision, **target, config.log);
  auto name = [](proxy::vision::Mode m) {
    return m == proxy::vision::Mode::direct  ? "direct"
           : m == proxy::vision::Mode::plain ? "plain"
                                             : "framed";
  };
  log(std::string("vision: reads ") + name(vision->read_mode()) + ", writes " +
      name(vision->write_mode()));
}

asio::awaitable<void> listen(asio::ip::tcp::acceptor& acceptor, const VlessServerConfig& config) {
  for (;;) {
    asio::error_code ec;
    auto socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      continue;
    }
    asio::co_spawn(acceptor.get_executor(), serve(std::move(socket), config), asio::detached);
  }
}

}  // namespace kestrune::engine::testing::reality
