/*
 * Builds the stack of streams to one server: a system connection, then TLS or REALITY, then
 * WebSocket, or else an XHTTP session whose HTTP client opens connections as it needs them. create
 * checks the configuration and prepares the security contexts once, so that connect only has to
 * put the layers together. For XHTTP, prepare_xhttp keeps a plan and a copy of the dialer set to
 * plain tcp, and connect_xhttp gives that copy to the HTTP client as its opener.
 */
#include "core/engine/transport/stream_dialer.h"

#include "core/engine/transport/websocket_stream.h"

namespace kestrune::engine::transport {

Result<std::shared_ptr<StreamDialer>> StreamDialer::create(const OutboundConfig& config,
                                                           const OutboundEnv& env) {
  auto settings = parse_stream_settings(config.streamSettings);
  if (!settings) return settings.error();
  auto d = std::make_shared<StreamDialer>();
  d->settings_ = std::move(*settings);
  if (!env.dialer) return Error("config: no system dialer");
  d->system_ = env.dialer(config.sockopt);
  if (!d->system_) return Error("config: no system dialer");
  if (d->settings_.tls) {
    std::vector<std::string> alpn;
    // The WebSocket upgrade is an HTTP/1.1 request, so a server must not be offered a protocol it
    // can't run on.
    if (d->settings_.network == NetworkKind::ws) alpn = {"http/1.1"};
    if (d->settings_.network == NetworkKind::xhttp) {
      // The plan is needed this early because it decides the ALPN list, which goes into the TLS
      // context.
      auto plan = plan_xhttp(d->settings_.xhttpSettings, d->xhttp_security());
      if (!plan) return plan.error();
      alpn = xhttp_alpn(*plan, d->xhttp_security());
    }
    auto ctx = TlsClientContext::create(d->settings_.tlsSettings, env.caFile, alpn);
    if (!ctx) return ctx.error();
    d->tls_ = std::move(*ctx);
  }
  if (d->settings_.reality) {
    auto ctx = RealityClientContext::create(d->settings_.realitySettings, env.caFile);
    if (!ctx) return ctx.error();
    d->reality_ = std::move(*ctx);
  }
  // Comes last because prepare_xhttp copies this dialer, and the copy needs tls_ and reality_
  // already in place.
  if (d->settings_.network == NetworkKind::xhttp) {
    if (auto r = d->prepare_xhttp(); !r) return r.error();
  }
  return d;
}

asio::awaitable<Result<StreamPtr>> StreamDialer::connect(const Address& server,
                                                         std::uint16_t port) {
  if (settings_.network == NetworkKind::xhttp) co_return co_await connect_xhttp(server, port);
  auto s = co_await system_->connect(server, port);
  if (!s) co_return s.error();
  StreamPtr stream = std::move(*s);
  std::string tls_name = settings_.tlsSettings.serverName;
  if (tls_name.empty()) tls_name = server.to_string();
  if (tls_) {
    auto t = co_await tls_connect(std::move(stream), tls_, tls_name);
    if (!t) co_return t.error();
    stream = std::move(*t);
  }
  if (reality_) {
    auto r = co_await reality_connect(std::move(stream), reality_, server.to_string());
    if (!r) co_return r.error();
    stream = std::move(*r);
  }
  if (settings_.network == NetworkKind::ws) {
    WsRequest req;
    req.path = settings_.wsSettings.path;
    req.host = settings_.wsSettings.host;
    // Without a configured host the TLS name is used, or the server's address when there is no
    // TLS. An IPv6 literal needs brackets in a Host header: 2001:db8::1 becomes [2001:db8::1]. The
    // comparison leaves a configured TLS name as it is.
    if (req.host.empty()) {
      req.host = tls_ ? tls_name : server.to_string();
      if (!server.is_domain() && server.ip.is_v6() && req.host == server.to_string())
        req.host = "[" + req.host + "]";
    }
    req.headers = settings_.wsSettings.headers;
    auto w = co_await websocket_connect(std::move(stream), req);
    if (!w) co_return w.error();
    stream = std::move(*w);
  }
  co_return stream;
}

XhttpSecurity StreamDialer::xhttp_security() const {
  XhttpSecurity s;
  s.tls = settings_.tls;
  s.alpn = settings_.tlsSettings.alpn;
  s.serverName = settings_.tlsSettings.serverName;
  if (settings_.reality) {  // XHTTP then speaks HTTP/2, and "auto" means stream-one
    s.reality = true;
    s.serverName = settings_.realitySettings.serverName;
  }
  return s;
}

Result<void> StreamDialer::prepare_xhttp() {
  auto plan = plan_xhttp(settings_.xhttpSettings, xhttp_security());
  if (!plan) return plan.error();
  xhttp_plan_ = *plan;
  // The copy shares the system dialer and the contexts through their pointers but owns its
  // settings_, so turning it to tcp leaves this dialer on xhttp. Its own xhttp_base_ is still
  // null, which makes no cycle and is not missed, as its connect never takes the XHTTP branch.
  xhttp_base_ = std::make_shared<StreamDialer>(*this);
  xhttp_base_->settings_.network = NetworkKind::tcp;
  return ok();
}

namespace {

// Takes its arguments by value, so they live in the coroutine's frame until the connection is
// made, even if the opener that started it is gone by then.
asio::awaitable<Result<StreamPtr>> open_base(std::shared_ptr<StreamDialer> base, Address server,
                                             std::uint16_t port) {
  co_return co_await base->connect(server, port);
}

}  // namespace

asio::awaitable<Result<StreamPtr>> StreamDialer::connect_xhttp(const Address& server,
                                                               std::uint16_t port) {
  XhttpSecurity security = xhttp_security();
  HttpOrigin origin;
  origin.scheme = security.tls || security.reality ? "https" : "http";
  origin.authority = settings_.xhttpSettings.host;
  if (origin.authority.empty() && (security.tls || security.reality))
    origin.authority = security.serverName;
  // Reached when neither the XHTTP host nor, with a security layer, its server name is set. The
  // port is not part of the authority.
  if (origin.authority.empty()) {
    origin.authority = server.to_string();
    if (!server.is_domain() && server.ip.is_v6()) origin.authority = "[" + origin.authority + "]";
  }
  StreamOpener opener = [base = xhttp_base_, server, port] { return open_base(base, server, port); };
  std::shared_ptr<HttpClient> client;
#ifdef KESTRUNE_XHTTP_H2
  if (xhttp_plan_.h2) client = make_h2_client(std::move(opener), origin);
#endif
  if (!client) client = make_h1_client(std::move(opener), origin);
  co_return co_await xhttp_connect(std::move(client), settings_.xhttpSettings, xhttp_plan_, origin);
}

asio::awaitable<Result<PacketConnPtr>> StreamDialer::open_udp() {
  co_return co_await system_->open_udp();
}

}  // namespace kestrune::engine::transport
