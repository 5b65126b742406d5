/*
 * Asks one DNS server one question and returns the reply that matches it. query_server picks a
 * random id, builds the query and tries over_udp when both the server and the dialer allow
 * datagrams; over_tcp serves the other cases and repeats a question whose UDP reply was truncated.
 * Both open their connection with open_conn, put a Deadline on it and accept a message only if
 * answers() matches it. A timeout works by closing the connection: the pending operation fails,
 * and expired() then tells that failure from others.
 */
#include "core/engine/dns/upstream.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <random>

namespace kestrune::engine::dns {
namespace {

std::uint16_t random_id() {
  // One generator per thread, seeded on that thread's first call, so no lock is needed. The cast
  // keeps the low 16 bits, the size of a DNS id.
  thread_local std::mt19937 rng{std::random_device{}()};
  return static_cast<std::uint16_t>(rng());
}

// Closes a connection when the time is up, which fails whatever waits on it.
template <typename Conn>
class Deadline {
 public:
  Deadline(asio::any_io_executor ex, std::shared_ptr<Conn> conn, std::chrono::milliseconds t)
      : timer_(ex, t), expired_(std::make_shared<bool>(false)) {
    // The handler can run after the Deadline is gone, since a cancelled wait still completes
    // later. It therefore holds its own share of the flag, and the connection only weakly, so as
    // not to keep it open until the timer ends.
    timer_.async_wait([conn = std::weak_ptr<Conn>(conn), expired = expired_](asio::error_code ec) {
      if (ec) return;
      *expired = true;
      if (auto c = conn.lock()) c->close();
    });
  }
  ~Deadline() { timer_.cancel(); }
  bool expired() const { return *expired_; }

 private:
  asio::steady_timer timer_;
  std::shared_ptr<bool> expired_;
};

// The network is passed apart from the server because a server marked udp is also asked over TCP.
Destination server_destination(const Server& s, Network n) {
  return Destination{n, Address::of_ip(s.ip), s.port};
}

Error timeout_error(const Server& s) {
  return Error("dns: " + server_destination(s, s.network).to_string() + " didn't answer in time");
}

// DNS names compare without regard to ASCII case, so a server may echo the question in other
// letters.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A response to our query: its id and its question.
bool answers(const Message& m, std::uint16_t id, std::string_view name, std::uint16_t type) {
  return m.is_response() && m.id == id && m.questions.size() == 1 && m.questions[0].type == type &&
         same_name(m.questions[0].name, name);
}

// Dials a stream or opens a datagram socket to a server through one of the dialer's paths.
template <typename Conn, typename Open>
asio::awaitable<Result<std::shared_ptr<Conn>>> open_conn(const Open& open, const Destination& to) {
  // Calling an empty std::function would throw, so a missing path becomes an ordinary error.
  if (!open) co_return Error("dns: no way to reach the servers");
  auto opened = co_await open(to);
  if (!opened) co_return Error::wrap("dns: " + to.to_string() + ": ", opened.error());
  co_return std::shared_ptr<Conn>(std::move(*opened));
}

asio::awaitable<Result<Message>> over_udp(const Dialer& dialer, const Server& server,
                                          const std::string& query, std::uint16_t id,
                                          std::string_view name, std::uint16_t type,
                                          std::chrono::milliseconds timeout) {
  Destination to = server_destination(server, Network::udp);
  auto ex = co_await asio::this_coro::executor;
  auto opened = co_await open_conn<PacketConn>(dialer.packet, to);
  if (!opened) co_return opened.error();
  std::shared_ptr<PacketConn> conn = std::move(*opened);
  // Declared after conn and so destroyed before it: the timer is cancelled before this coroutine
  // lets go of the connection.
  Deadline<PacketConn> deadline(ex, conn, timeout);
  auto sent = co_await conn->send(asio::buffer(query), to);
  if (!sent) co_return deadline.expired() ? timeout_error(server) : sent.error();
  std::vector<std::uint8_t> buf(65535);
  while (true) {
    Destination from;
    auto n = co_await conn->receive(asio::buffer(buf), from);
    if (!n) co_return deadline.expired() ? timeout_error(server) : n.error();
    auto m = parse(std::span(buf.data(), *n));
    if (m && answers(*m, id, name, type)) {
      conn->close();
      co_return std::move(*m);
    }
    // Anything else (a stray or forged datagram) is ignored; the deadline still runs.
  }
}

asio::awaitable<Result<void>> read_exactly(Stream& s, std::uint8_t* p, std::size_t n) {
  // A read may return less than asked, so a two-byte length can come as one byte and one more. For
  // n == 0 nothing is read and the call succeeds.
  while (n > 0) {
    auto got = co_await s.read(asio::buffer(p, n));
    if (!got) co_return got.error();
    // Zero bytes means the end of the stream; without this check the loop would never finish.
    if (*got == 0) co_return Error("dns: the server closed the connection");
    p += *got;
    n -= *got;
  }
  co_return ok();
}

asio::awaitable<Result<Message>> over_tcp(const Dialer& dialer, const Server& server,
                                          const std::string& query, std::uint16_t id,
                                          std::string_view name, std::uint16_t type,
                                          std::chrono::milliseconds timeout) {
  Destination to = server_destination(server, Network::tcp);
  auto ex = co_await asio::this_coro::executor;
  auto dialed = co_await open_conn<Stream>(dialer.stream, to);
  if (!dialed) co_return dialed.error();
  std::shared_ptr<Stream> conn = std::move(*dialed);
  Deadline<Stream> deadline(ex, conn, timeout);
  // A named local, because asio::buffer only points at the bytes and they must last until the
  // write completes.
  std::string framed = tcp_framed(query);
  auto w = co_await conn->write(asio::buffer(framed));
  if (!w) co_return deadline.expired() ? timeout_error(server) : w.error();
  std::uint8_t len[2];
  auto r = co_await read_exactly(*conn, len, 2);
  if (!r) co_return deadline.expired() ? timeout_error(server) : r.error();
  // The length prefix is big-endian: bytes 1 and 44 give 1 * 256 + 44 = 300.
  std::vector<std::uint8_t> body((std::size_t{len[0]} << 8) | len[1]);
  r = co_await read_exactly(*conn, body.data(), body.size());
  if (!r) co_return deadline.expired() ? timeout_error(server) : r.error();
  conn->close();
  auto m = parse(body);
  if (!m) co_return m.error();
  // Unlike over_udp, which waits for another datagram, a reply that doesn't match ends the query
  // here.
  if (!answers(*m, id, name, type)) co_return Error("dns: an answer to another question");
  co_return std::move(*m);
}

}  // namespace

// The coroutine keeps references and a view across its suspensions, so the dialer, the server and
// the name's characters must outlive the await.
asio::awaitable<Result<Message>> query_server(const Dialer& dialer, const Server& server,
                                              std::string_view name, std::uint16_t type,
                                              std::chrono::milliseconds timeout) {
  std::uint16_t id = random_id();
  std::string query = build_query(id, name, type);
  // Without a datagram path (a dialer that only opens streams) every query goes over TCP.
  if (server.network == Network::udp && dialer.packet) {
    auto m = co_await over_udp(dialer, server, query, id, name, type, timeout);
    // Only a truncated reply goes on to TCP; a UDP failure, a timeout included, is returned as it
    // is.
    if (!m || !m->truncated()) co_return m;
    id = random_id();
    query = build_query(id, name, type);
  }
  co_return co_await over_tcp(dialer, server, query, id, name, type, timeout);
}

}  // namespace kestrune::engine::dns
