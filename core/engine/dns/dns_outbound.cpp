/*
 * Answers DNS traffic inside the engine instead of connecting to the destination. Streams and
 * datagram sessions both hand their queries to a shared Dns and put the responses in a queue, from
 * which the reading side takes them. A stream answers its queries one after another within
 * write(), while a datagram session starts a coroutine for each query. Queues are held by shared
 * pointer, so those coroutines can finish after their session object is gone.
 */
#include "core/engine/dns/dns_outbound.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <atomic>
#include <cstring>

#include "core/common/quote.h"
#include "core/engine/dns/message_queue.h"

namespace kestrune::engine::dns {
namespace {

constexpr std::size_t kMaxPending = 64;  // queries of one datagram session being answered

// Speaks DNS over a byte stream, where a two-byte length precedes each query. Writes may split or
// join queries at any point; in_ holds what isn't complete yet.
class DnsStream final : public Stream {
 public:
  DnsStream(std::shared_ptr<Dns> dns, asio::any_io_executor ex)
      : dns_(std::move(dns)), out_(std::make_shared<MessageQueue<std::string>>(ex)) {}
  ~DnsStream() override { out_->abort(); }

  asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer buf) override {
    // A new message is fetched only when the previous one has been read to its end. An ended queue
    // is reported as 0 bytes, the stream's end.
    if (pending_.empty()) {
      auto m = co_await out_->pop();
      if (!m) co_return std::size_t{0};
      pending_ = std::move(*m);
      offset_ = 0;
    }
    // A message may take several reads: 100 bytes into a 60-byte buffer give 60, then 40, with
    // offset_ marking the place between them.
    std::size_t n = std::min(buf.size(), pending_.size() - offset_);
    std::memcpy(buf.data(), pending_.data() + offset_, n);
    offset_ += n;
    if (offset_ == pending_.size()) pending_.clear();
    co_return n;
  }

  asio::awaitable<Result<void>> write(asio::const_buffer buf) override {
    if (closed_) co_return Error("dns: the stream is closed");
    in_.append(static_cast<const char*>(buf.data()), buf.size());
    while (in_.size() >= 2) {
      // The length is big-endian: bytes 0x01 and 0x2C mean 300, so the query is complete once in_
      // holds 302 bytes. The casts to unsigned keep bytes above 0x7F from turning negative.
      std::size_t len =
          (std::size_t{static_cast<std::uint8_t>(in_[0])} << 8) | static_cast<std::uint8_t>(in_[1]);
      if (in_.size() < 2 + len) break;
      std::string query = in_.substr(2, len);
      in_.erase(0, 2 + len);
      // Waiting here keeps responses in the order of the queries. The query is copied out of in_
      // first, since the erase above shifts that buffer.
      auto response = co_await dns_->answer(
          std::span(reinterpret_cast<const std::uint8_t*>(query.data()), query.size()));
      if (!response) {  // not a query: a DNS server hangs up
        closed_ = true;
        out_->close();
        co_return Error("dns: not a DNS query");
      }
      std::string framed = tcp_framed(*response);
      co_await out_->push(std::move(framed));
    }
    co_return ok();
  }

  asio::awaitable<Result<void>> shutdown_write() override {
    // Every query written so far has been answered: the reader gets those, then the end.
    out_->close();
    co_return ok();
  }

  void close() override {
    closed_ = true;
    out_->abort();
  }

 private:
  std::shared_ptr<Dns> dns_;
  std::shared_ptr<MessageQueue<std::string>> out_;
  // Bytes written but not yet consumed, starting at a length prefix.
  std::string in_;
  // The message being read; empty means that the next read must wait for the queue.
  std::string pending_;
  std::size_t offset_ = 0;
  bool closed_ = false;
};

struct Reply {
  std::string message;
  Destination from;
};

// Treats each datagram as one whole query without a length prefix. Replies are queued as they
// become ready, so a fast answer may overtake an earlier, slower one.
class DnsPacketConn final : public PacketConn {
 public:
  DnsPacketConn(std::shared_ptr<Dns> dns, asio::any_io_executor ex)
      : dns_(std::move(dns)),
        executor_(ex),
        out_(std::make_shared<MessageQueue<Reply>>(ex)),
        pending_(std::make_shared<std::atomic<std::size_t>>(0)) {}
  ~DnsPacketConn() override { out_->abort(); }

  asio::awaitable<Result<std::size_t>> receive(asio::mutable_buffer buf,
                                               Destination& from) override {
    auto r = co_await out_->pop();
    if (!r) co_return Error("dns: the session is closed");
    // A reply larger than the buffer is cut to fit and the rest is dropped, because the next call
    // takes the next message.
    std::size_t n = std::min(buf.size(), r->message.size());
    std::memcpy(buf.data(), r->message.data(), n);
    // The reply appears to come from the address the query was sent to, as a client expects from
    // its server.
    from = r->from;
    co_return n;
  }

  asio::awaitable<Result<void>> send(asio::const_buffer buf, const Destination& to) override {
    if (closed_) co_return Error("dns: the session is closed");
    // Like a busy server, drop what comes in faster than it can be answered.
    if (pending_->load() >= kMaxPending) co_return ok();
    // Counted before the coroutine starts, so queries that are still waiting to run also use up
    // the limit.
    ++*pending_;
    // send() returns before the answer is ready, so the query needs its own copy of the caller's
    // buffer.
    std::string query(static_cast<const char*>(buf.data()), buf.size());
    // The lambda captures the shared members and not this, because the session may be destroyed
    // while an answer is still on its way.
    asio::co_spawn(
        executor_,
        [dns = dns_, out = out_, pending = pending_, query = std::move(query),
         to]() -> asio::awaitable<void> {
          auto response = co_await dns->answer(
              std::span(reinterpret_cast<const std::uint8_t*>(query.data()), query.size()));
          if (response) {
            // A named value: GCC 12 destroys brace-initialized temporaries in a co_await twice.
            Reply reply{std::move(*response), to};
            co_await out->push(std::move(reply));
          }
          // A datagram that got no response gives its place back too; otherwise 64 of them would
          // block the session.
          --*pending;
        },
        asio::detached);
    co_return ok();
  }

  void close() override {
    closed_ = true;
    out_->abort();
  }

 private:
  std::shared_ptr<Dns> dns_;
  asio::any_io_executor executor_;
  std::shared_ptr<MessageQueue<Reply>> out_;
  // Shared with the running coroutines, which decrement it even after the session is gone.
  std::shared_ptr<std::atomic<std::size_t>> pending_;
  bool closed_ = false;
};

}  // namespace

// A connection lives on the executor of the coroutine that opened it: its queue and the
// coroutines answering its queries run there, never on the executor the outbound was built with.
asio::awaitable<Result<StreamPtr>> DnsOutbound::dial(const Destination&) {
  auto ex = co_await asio::this_coro::executor;
  co_return StreamPtr(std::make_unique<DnsStream>(dns_, ex));
}

asio::awaitable<Result<PacketConnPtr>> DnsOutbound::open_packet(const Destination&) {
  auto ex = co_await asio::this_coro::executor;
  co_return PacketConnPtr(std::make_unique<DnsPacketConn>(dns_, ex));
}

// The outbounds built here share one Dns and therefore its cache. Absent settings and an empty
// object are both accepted; anything else is refused rather than silently ignored.
OutboundFactory dns_outbound_factory(std::shared_ptr<Dns> dns) {
  return [dns](const OutboundConfig& config, const OutboundEnv& env) -> Result<OutboundPtr> {
    if (!config.settings.is_null() && !(config.settings.is_object() && config.settings.empty())) {
      return Error("config: outbound " + quote(config.tag) + ": dns settings aren't supported");
    }
    if (!dns) return Error("config: outbound " + quote(config.tag) + ": no DNS");
    return OutboundPtr(std::make_shared<DnsOutbound>(config.tag, dns));
  };
}

}  // namespace kestrune::engine::dns
