/*
 * Opens the engine's own sockets: TCP connections tried address by address under a timeout, and
 * UDP sockets that send to any destination. Dialer resolves hosts through a Resolution, which it
 * shares with each SystemPacketConn it makes, so both follow the same domain strategy. Both bind
 * to the configured interface before any traffic. A packet connection caches resolved names
 * without a lock, so its sends must not run on several threads at once.
 */
#include "core/engine/transport/system_dialer.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/udp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <map>
#include <mutex>

#include "core/engine/common/socket_stream.h"

namespace kestrune::engine::transport {
namespace {

using asio::ip::tcp;
using asio::ip::udp;
using namespace asio::experimental::awaitable_operators;

// Finds the addresses to dial for a host, as the domain strategy says.
class Resolution {
 public:
  Resolution(std::string strategy, std::shared_ptr<Resolver> resolver)
      : strategy_(std::move(strategy)), resolver_(std::move(resolver)) {}

  // On success the list is never empty, which address_of relies on when it takes the front. An IP
  // address is returned as it is and needs no resolver.
  asio::awaitable<Result<std::vector<asio::ip::address>>> addresses(const Address& host) {
    if (!host.is_domain()) co_return std::vector<asio::ip::address>{host.ip};
    if (!resolver_) co_return Error("lookup " + host.domain + ": no resolver");
    bool force = strategy_.rfind("Force", 0) == 0;
    // "ForceIPv4" becomes "UseIPv4" for the lookup. The difference shows when nothing is found:
    // for a host with only IPv4 addresses, "ForceIPv6" fails here, while "UseIPv6" goes on to the
    // lookup of both families below.
    std::string family = force ? "Use" + strategy_.substr(5) : strategy_;
    if (family == "UseIP" || family == "UseIPv4" || family == "UseIPv6") {
      auto found = co_await resolver_->lookup(host.domain, family);
      if (found.ok() && !found->empty()) co_return found;
      if (force) {
        if (!found.ok()) co_return Error::wrap("lookup " + host.domain + ": ", found.error());
        co_return Error("lookup " + host.domain + ": no address");
      }
    }
    // Also the direct way for a strategy that names no family.
    auto found = co_await resolver_->lookup(host.domain, "UseIP");
    if (!found.ok()) co_return Error::wrap("lookup " + host.domain + ": ", found.error());
    if (found->empty()) co_return Error("lookup " + host.domain + ": no address");
    co_return found;
  }

 private:
  std::string strategy_;
  std::shared_ptr<Resolver> resolver_;
};

asio::awaitable<asio::error_code> connect_socket(tcp::socket& socket, tcp::endpoint to) {
  // The error is returned, not thrown, because the || in connect waits for the first side that
  // ends without an exception: a refused connection that threw would sit out the whole timeout.
  asio::error_code ec;
  co_await socket.async_connect(to, asio::redirect_error(asio::use_awaitable, ec));
  co_return ec;
}

asio::awaitable<void> sleep_for(asio::steady_timer& timer) {
  // Drops the error, so a wait cancelled because the connection came first ends quietly.
  asio::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

// A UDP socket for datagrams to any destination. IPv6 sockets are dual-stack, so IPv4
// destinations go out as mapped addresses and their replies are unmapped again.
class SystemPacketConn final : public PacketConn {
 public:
  SystemPacketConn(udp::socket socket, std::shared_ptr<Resolution> resolution)
      : socket_(std::move(socket)), resolution_(std::move(resolution)) {
    // Needs a socket that is already bound; open_udp binds it before handing it over.
    v6_ = socket_.local_endpoint().address().is_v6();
  }

  asio::awaitable<Result<std::size_t>> receive(asio::mutable_buffer buf,
                                               Destination& from) override {
    udp::endpoint peer;
    asio::error_code ec;
    std::size_t n = co_await socket_.async_receive_from(
        buf, peer, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::message_size) ec = {};  // cut to the buffer, as the interface says
    if (ec) co_return Error(ec.message());
    asio::ip::address a = peer.address();
    if (a.is_v6() && a.to_v6().is_v4_mapped()) {
      a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    }
    from = Destination{Network::udp, Address::of_ip(a), peer.port()};
    co_return n;
  }

  asio::awaitable<Result<void>> send(asio::const_buffer buf, const Destination& to) override {
    auto ip = co_await address_of(to.address);
    if (!ip.ok()) co_return ip.error();
    asio::ip::address a = *ip;
    if (v6_ && a.is_v4()) a = asio::ip::make_address_v6(asio::ip::v4_mapped, a.to_v4());
    if (!v6_ && a.is_v6()) co_return Error("send to " + to.to_string() + ": no IPv6 here");
    asio::error_code ec;
    co_await socket_.async_send_to(buf, udp::endpoint(a, to.port),
                                   asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Error(ec.message());
    co_return ok();
  }

  void close() override {
    asio::error_code ec;
    socket_.close(ec);
  }

 private:
  asio::awaitable<Result<asio::ip::address>> address_of(const Address& host) {
    if (!host.is_domain()) co_return host.ip;
    // A name keeps its first address for the life of this connection, so its datagrams don't
    // wander between servers when a later lookup answers differently.
    if (auto it = names_.find(host.domain); it != names_.end()) co_return it->second;
    auto found = co_await resolution_->addresses(host);
    if (!found.ok()) co_return found.error();
    // Prefers the first address this socket can reach. If an IPv4 socket gets only IPv6 addresses,
    // the front one stays and send reports the error.
    asio::ip::address pick = found->front();
    for (const auto& a : *found) {
      if (a.is_v4() || v6_) {
        pick = a;
        break;
      }
    }
    names_[host.domain] = pick;
    co_return pick;
  }

  udp::socket socket_;
  std::shared_ptr<Resolution> resolution_;
  bool v6_ = false;
  std::map<std::string, asio::ip::address> names_;
};

// Immutable once built, so any thread may dial through it. Sockets and timers belong to the
// executor of the coroutine that dials: a connection stays on the thread that uses it.
class Dialer final : public SystemDialer {
 public:
  explicit Dialer(SystemDialerOptions options)
      : options_(std::move(options)),
        resolution_(
            std::make_shared<Resolution>(options_.sockopt.domainStrategy, options_.resolver)) {}

  // Addresses are tried one after another in the resolver's order, each with a fresh socket and
  // the full connectTimeout, so three dead ones at 5 seconds each take 15. If all fail, the error
  // of the last attempt is returned.
  asio::awaitable<Result<StreamPtr>> connect(const Address& host, std::uint16_t port) override {
    std::string target = Destination{Network::tcp, host, port}.to_string();
    auto addresses = co_await resolution_->addresses(host);
    if (!addresses.ok()) co_return Error::wrap("dial " + target + ": ", addresses.error());
    Error last("dial " + target + ": no address");
    auto ex = co_await asio::this_coro::executor;
    for (const asio::ip::address& a : *addresses) {
      tcp::socket socket(ex);
      asio::error_code ec;
      socket.open(a.is_v6() ? tcp::v6() : tcp::v4(), ec);
      if (ec) {
        last = Error("dial " + target + ": " + ec.message());
        continue;
      }
      if (!options_.sockopt.interface.empty()) {
        auto bound =
            bind_to_interface(socket.native_handle(), a.is_v6(), options_.sockopt.interface);
        // Ends the whole dial instead of trying the next address, so no connection leaves without
        // the interface the configuration names.
        if (!bound.ok()) co_return Error::wrap("dial " + target + ": ", bound.error());
      }
      asio::steady_timer timer(ex, options_.connectTimeout);
      // Whichever side finishes first cancels the other, and both have ended before the co_await
      // returns, so the references to socket and timer stay valid. Index 1 means the timer won.
      auto outcome = co_await (connect_socket(socket, tcp::endpoint(a, port)) || sleep_for(timer));
      if (outcome.index() == 1) {
        last = Error("dial " + target + ": connect timed out");
        continue;
      }
      ec = std::get<0>(outcome);
      if (ec) {
        last = Error("dial " + target + ": " + ec.message());
        continue;
      }
      // The result is not looked at: without no_delay, small writes may be held back for a while,
      // but the connection still works.
      socket.set_option(tcp::no_delay(true), ec);
      co_return StreamPtr(std::make_unique<SocketStream>(std::move(socket)));
    }
    co_return last;
  }

  asio::awaitable<Result<PacketConnPtr>> open_udp() override {
    auto ex = co_await asio::this_coro::executor;
    udp::socket socket(ex);
    asio::error_code ec;
    bool v6 = true;
    socket.open(udp::v6(), ec);
    // Dual-stack mode has to be set before the bind. A failure here leads to the IPv4 fallback
    // just as a failed open does.
    if (!ec) socket.set_option(asio::ip::v6_only(false), ec);
    if (ec) {
      // No IPv6 on this host: an IPv4 socket serves IPv4 destinations.
      socket = udp::socket(ex);
      v6 = false;
      ec = {};
      socket.open(udp::v4(), ec);
    }
    if (ec) co_return Error("udp socket: " + ec.message());
    if (!options_.sockopt.interface.empty()) {
      auto bound = bind_to_interface(socket.native_handle(), v6, options_.sockopt.interface);
      if (!bound.ok()) co_return Error::wrap("udp socket: ", bound.error());
    }
    // Port 0 lets the system pick a free one, and the address family must match the one the socket
    // was opened with.
    socket.bind(udp::endpoint(v6 ? udp::v6() : udp::v4(), 0), ec);
    if (ec) co_return Error("udp socket: " + ec.message());
    co_return PacketConnPtr(std::make_unique<SystemPacketConn>(std::move(socket), resolution_));
  }

 private:
  // Must stay declared before resolution_: members are initialized in this order, and resolution_
  // is built from options_.
  SystemDialerOptions options_;
  std::shared_ptr<Resolution> resolution_;
};

}  // namespace

std::unique_ptr<SystemDialer> make_system_dialer(asio::any_io_executor,
                                                 SystemDialerOptions options) {
  return std::make_unique<Dialer>(std::move(options));
}

}  // namespace kestrune::engine::transport
