/*
 * Tests the DNS engine against servers simulated in memory, so no packet leaves the process. The
 * fixture wires a Dns to FakeUpstream through its dialer, drives coroutines to their end on one
 * io_context, and turns binary replies into address text that tests can compare. Server behaviour
 * is looked up when a query is sent, and the query counters show whether an answer came from
 * upstream or from pinned hosts and the cache. The outbound is tested on top of such a Dns, while
 * the cache, the settings parser and the message queue are tested on their own.
 */
#include "core/engine/dns/dns.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "core/engine/dns/dns_outbound.h"
#include "core/engine/dns/message_queue.h"

namespace kestrune::engine::dns {
namespace {

using nlohmann::json;
using Addr = asio::ip::address;

// The view borrows the string's memory. A temporary argument is fine within one full expression,
// as in run(dns.answer(bytes(...))), but a view kept longer would dangle.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A test "internet" of DNS servers: for each server address a function from a query to the
// datagrams it sends back (none: it stays silent).
struct FakeUpstream {
  using Server = std::function<std::vector<std::string>(const Message& query)>;
  // Searched anew for each message sent, so a test may add, replace or erase a server after
  // make().
  std::map<std::string, Server> servers;  // "ip:port" → behaviour
  // Counts sends before the query is parsed or the server found, so queries to silent or unknown
  // servers count too.
  int udp_queries = 0;
  int tcp_queries = 0;
  // Must be set before a packet connection is opened, because Conn builds its queue on it; make()
  // does that.
  asio::any_io_executor ex;

  // A datagram connection whose send() runs the server function at once and queues the replies for
  // receive(). When the server gives none, receive() waits until close(), which is how a test
  // provokes a timeout.
  class Conn final : public PacketConn {
   public:
    Conn(FakeUpstream& up) : up_(up), in_(std::make_shared<MessageQueue<std::string>>(up.ex)) {}
    asio::awaitable<Result<std::size_t>> receive(asio::mutable_buffer buf,
                                                 Destination& from) override {
      auto m = co_await in_->pop();
      // Reached after close(): abort() drops queued replies and wakes a waiting receive() with
      // nullopt.
      if (!m) co_return Error("closed");
      std::size_t n = std::min(buf.size(), m->size());
      std::memcpy(buf.data(), m->data(), n);
      // The sender reported is the destination of the latest send, not one stored with each reply.
      from = to_;
      co_return n;
    }
    asio::awaitable<Result<void>> send(asio::const_buffer buf, const Destination& to) override {
      ++up_.udp_queries;
      to_ = to;
      auto q = parse({static_cast<const std::uint8_t*>(buf.data()), buf.size()});
      auto it = up_.servers.find(to.to_string());
      if (q && it != up_.servers.end()) {
        // Replies are delivered in the order the server lists them, so a forged one can be placed
        // ahead of the genuine one.
        for (auto& reply : it->second(*q)) co_await in_->push(reply);
      }
      co_return ok();
    }
    void close() override { in_->abort(); }

   private:
    FakeUpstream& up_;
    std::shared_ptr<MessageQueue<std::string>> in_;
    Destination to_;
  };

  // DNS over TCP: reads one framed query, answers with the server's first reply.
  class TcpConn final : public Stream {
   public:
    TcpConn(FakeUpstream& up, Destination to) : up_(up), to_(to) {}
    asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer buf) override {
      // A short buffer takes a part and the rest stays in out_, so the length and the message can
      // be read separately. With nothing left, n is 0, which reads as the end of the stream.
      std::size_t n = std::min(buf.size(), out_.size());
      std::memcpy(buf.data(), out_.data(), n);
      out_.erase(0, n);
      co_return n;
    }
    asio::awaitable<Result<void>> write(asio::const_buffer buf) override {
      ++up_.tcp_queries;
      std::string framed(static_cast<const char*>(buf.data()), buf.size());
      // The whole frame has to come in one write: the first 2 bytes are dropped as the length and
      // the rest is parsed as one query.
      auto q = parse(bytes(framed.substr(2)));
      auto it = up_.servers.find(to_.to_string());
      if (q && it != up_.servers.end()) {
        auto replies = it->second(*q);
        // The last reply is the one used, so a server that lists forged replies first still gives
        // its genuine one over TCP. No reply becomes a frame of length 0.
        std::string r = replies.empty() ? "" : replies.back();
        out_ = std::string{static_cast<char>(r.size() >> 8), static_cast<char>(r.size())} + r;
      }
      co_return ok();
    }
    asio::awaitable<Result<void>> shutdown_write() override { co_return ok(); }
    void close() override {}

   private:
    FakeUpstream& up_;
    Destination to_;
    std::string out_;
  };

  // Both functions capture this, and the connections keep a reference to it, so the FakeUpstream
  // must outlive the Dns that holds the dialer.
  Dialer dialer() {
    return Dialer{[this](const Destination& to) -> asio::awaitable<Result<StreamPtr>> {
                    co_return StreamPtr(std::make_unique<TcpConn>(*this, to));
                  },
                  [this](const Destination&) -> asio::awaitable<Result<PacketConnPtr>> {
                    co_return PacketConnPtr(std::make_unique<Conn>(*this));
                  }};
  }
};

// A server that knows some A and AAAA records, with a TTL.
FakeUpstream::Server zone(std::map<std::string, std::vector<std::string>> records,
                          std::uint32_t ttl = 300, bool truncate = false) {
  // Captures by value, since the server is called long after zone() has returned and its
  // parameters are gone.
  return [=](const Message& q) -> std::vector<std::string> {
    std::vector<Record> answers;
    auto it = records.find(q.questions[0].name);
    if (it == records.end()) return {build_response(q, kNxDomain, {})};
    for (const auto& text : it->second) {
      Addr a = asio::ip::make_address(text);
      // The record's name stays empty because build_response writes a pointer to the question's
      // name instead.
      Record r{"", a.is_v4() ? kA : kAaaa, kClassIn, ttl, {}};
      if (a.is_v4()) {
        auto b = a.to_v4().to_bytes();
        r.data.assign(b.begin(), b.end());
      } else {
        auto b = a.to_v6().to_bytes();
        r.data.assign(b.begin(), b.end());
      }
      // A known name without a record of the asked type thus gives kNoError with no answers,
      // unlike an unknown name, which gives kNxDomain.
      if (r.type == q.questions[0].type) answers.push_back(r);
    }
    std::string reply = build_response(q, kNoError, answers);
    // Byte 2 is the high half of the flags, so 0x02 there is 0x0200, the bit truncated() tests.
    // The answers stay in the reply, and the bit is set over TCP as well, since both transports
    // call the same function.
    if (truncate) reply[2] |= 0x02;
    return {reply};
  };
}

// Fixture with one io_context that is run by the test's own thread, only inside run(). Tests may
// therefore touch up_ between calls without locking.
class DnsTest : public ::testing::Test {
 protected:
  template <typename T>
  T run(asio::awaitable<T> a) {
    std::optional<T> out;
    asio::co_spawn(
        io_, [&]() -> asio::awaitable<void> { out.emplace(co_await std::move(a)); },
        [](std::exception_ptr e) {
          // Rethrowing here carries the exception out of io_.run() and into the test, where it is
          // reported as a failure.
          if (e) std::rethrow_exception(e);
        });
    // An io_context that ran out of work stays stopped, and without restart() the second run() of
    // a test would return at once and leave out empty.
    io_.restart();
    io_.run();
    return std::move(*out);
  }
  std::shared_ptr<Dns> make(const char* dns_json, DnsOptions options = {}) {
    auto settings = Settings::parse(json::parse(dns_json));
    EXPECT_TRUE(settings) << settings.error().text();
    auto dns = std::make_shared<Dns>(*settings, options);
    // May be called more than once in a test: the Dns objects then share up_, with its servers and
    // counters, but each has its own settings and options.
    up_.ex = io_.get_executor();
    dns->set_dialer(up_.dialer());
    return dns;
  }
  // Asks through the full message path with id 7, which the reply must repeat. Addresses are
  // returned in the order of the answer records; the response code goes to rcode when that is not
  // null.
  std::vector<std::string> ask(Dns& dns, const std::string& name, std::uint16_t type,
                               std::uint8_t* rcode = nullptr) {
    auto response = run(dns.answer(bytes(build_query(7, name, type))));
    EXPECT_TRUE(response);
    auto m = parse(bytes(*response));
    EXPECT_TRUE(m);
    EXPECT_EQ(m->id, 7);
    if (rcode) *rcode = m->rcode();
    std::vector<std::string> out;
    for (const auto& r : m->answers) {
      // The data length tells the families apart: 4 bytes is IPv4, and anything else is taken to
      // be the 16 bytes of IPv6.
      if (r.data.size() == 4) {
        asio::ip::address_v4::bytes_type b;
        std::copy(r.data.begin(), r.data.end(), b.begin());
        out.push_back(asio::ip::address_v4(b).to_string());
      } else {
        asio::ip::address_v6::bytes_type b;
        std::copy(r.data.begin(), r.data.end(), b.begin());
        out.push_back(asio::ip::address_v6(b).to_string());
      }
    }
    return out;
  }
  // Declared before up_, so it is destroyed after it; up_ holds this context's executor.
  asio::io_context io_;
  FakeUpstream up_;
};

using Strings = std::vector<std::string>;

TEST_F(DnsTest, PinnedHostsAnswerWithoutAQuery) {
  auto dns = make(R"({"servers": ["1.1.1.1"], "queryStrategy": "UseIPv4",
      "hosts": {"Server.Example.": ["203.0.113.10", "203.0.113.11"], "one.example": "198.51.100.1",
                "v6.example": "2001:db8::1", "alias.example": "one.example"}})");
  up_.servers["1.1.1.1:53"] = zone({{"other.example", {"198.51.100.99"}}});
  // The host is configured as "Server.Example.", so this and the next line show that case and a
  // final dot are ignored on both sides.
  EXPECT_EQ(ask(*dns, "server.example", kA), (Strings{"203.0.113.10", "203.0.113.11"}));
  EXPECT_EQ(ask(*dns, "SERVER.example.", kA), (Strings{"203.0.113.10", "203.0.113.11"}));
  EXPECT_EQ(ask(*dns, "one.example", kA), Strings{"198.51.100.1"});
  EXPECT_EQ(ask(*dns, "alias.example", kA), Strings{"198.51.100.1"});
  EXPECT_EQ(ask(*dns, "v6.example", kA), Strings{});         // pinned, but no IPv4 address
  EXPECT_EQ(ask(*dns, "server.example", kAaaa), Strings{});  // UseIPv4: AAAA is empty
  // This name is not pinned, yet the count below is still 0: UseIPv4 settles AAAA without asking
  // upstream.
  EXPECT_EQ(ask(*dns, "other.example", kAaaa), Strings{});
  EXPECT_EQ(up_.udp_queries, 0);
  EXPECT_EQ(ask(*dns, "other.example", kA), Strings{"198.51.100.99"});
  EXPECT_EQ(up_.udp_queries, 1);
}

TEST_F(DnsTest, ServersInOrderWithACache) {
  DnsOptions options;
  // Kept short because the first server never replies and the test waits out this time before the
  // second is tried.
  options.timeout = std::chrono::milliseconds(50);
  auto dns = make(R"({"servers": ["1.1.1.1", "udp://8.8.8.8:5353"]})", options);
  up_.servers["1.1.1.1:53"] = [](const Message&) { return std::vector<std::string>{}; };  // silent
  up_.servers["8.8.8.8:5353"] = zone({{"a.example", {"198.51.100.5", "2001:db8::5"}}}, 60);
  EXPECT_EQ(ask(*dns, "a.example", kA), Strings{"198.51.100.5"});
  // One query went to the silent server and one to the server that answered.
  EXPECT_EQ(up_.udp_queries, 2);
  EXPECT_EQ(ask(*dns, "A.example", kA), Strings{"198.51.100.5"});  // from the cache
  EXPECT_EQ(up_.udp_queries, 2);
  // The same name with another type; the A answer in the cache must not be returned for it.
  EXPECT_EQ(ask(*dns, "a.example", kAaaa), Strings{"2001:db8::5"});
  std::uint8_t rcode = 0;
  EXPECT_EQ(ask(*dns, "nothing.example", kA, &rcode), Strings{});
  EXPECT_EQ(rcode, kNxDomain);
  // Other query types get an empty success answer, without a query.
  int before = up_.udp_queries;
  EXPECT_EQ(ask(*dns, "a.example", 16 /* TXT */, &rcode), Strings{});
  EXPECT_EQ(rcode, kNoError);
  EXPECT_EQ(up_.udp_queries, before);
}

TEST_F(DnsTest, ForgedRepliesAreIgnoredAndTruncationGoesToTcp) {
  auto dns = make(R"({"servers": ["1.1.1.1", "tcp://9.9.9.9"]})");
  auto real = zone({{"x.example", {"198.51.100.7"}}}, 300, /*truncate=*/true);
  up_.servers["1.1.1.1:53"] = [&](const Message& q) {
    Message other = q;
    // Flipping one bit guarantees an id that differs from the query's, whatever that id is.
    other.id ^= 1;
    Message other_name = q;
    other_name.questions[0].name = "evil.example";
    // build_response prefers the labels as received, so without clearing them the reply would
    // still carry the original name.
    other_name.questions[0].wire_name.clear();
    auto forged = zone({{"x.example", {"203.0.113.66"}}, {"evil.example", {"203.0.113.66"}}});
    auto replies = forged(other);
    auto more = forged(other_name);
    // The order matters: wrong id, wrong name, then the genuine reply. Accepting either of the
    // first two would show the forged address in the result.
    replies.insert(replies.end(), more.begin(), more.end());
    auto good = real(q);
    replies.insert(replies.end(), good.begin(), good.end());
    return replies;
  };
  EXPECT_EQ(ask(*dns, "x.example", kA), Strings{"198.51.100.7"});
  EXPECT_EQ(up_.tcp_queries, 1);  // the truncated answer was asked again over TCP
  up_.servers["9.9.9.9:53"] = zone({{"t.example", {"198.51.100.8"}}});
  up_.servers.erase("1.1.1.1:53");
  DnsOptions fast;
  fast.timeout = std::chrono::milliseconds(30);
  auto tcp = make(R"({"servers": ["1.1.1.1", "tcp://9.9.9.9"]})", fast);
  EXPECT_EQ(ask(*tcp, "t.example", kA), Strings{"198.51.100.8"});
}

TEST_F(DnsTest, ResolverAndFailures) {
  auto dns =
      make(R"({"servers": ["1.1.1.1"], "hosts": {"h.example": ["203.0.113.1", "2001:db8::2"]}})");
  up_.servers["1.1.1.1:53"] = [](const Message& q) {
    // The server does reply, but with a failure code, so the failures below do not depend on a
    // timeout.
    return std::vector<std::string>{build_response(q, kServFail, {})};
  };
  auto both = run(dns->lookup("h.example", "UseIP"));
  ASSERT_TRUE(both);
  EXPECT_EQ(both->size(), 2u);
  auto v6 = run(dns->lookup("h.example", "UseIPv6"));
  ASSERT_TRUE(v6);
  EXPECT_EQ(*v6, std::vector<Addr>{asio::ip::make_address("2001:db8::2")});
  auto literal = run(dns->lookup("198.51.100.3", "UseIPv4"));
  ASSERT_TRUE(literal);
  EXPECT_EQ(literal->at(0).to_string(), "198.51.100.3");
  auto failed = run(dns->lookup("down.example", "UseIP"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "dns: lookup of \"down.example\" failed");
  std::uint8_t rcode = 0;
  // The same failure seen through answer(): the client gets a response with kServFail rather than
  // no response.
  EXPECT_EQ(ask(*dns, "down.example", kA, &rcode), Strings{});
  EXPECT_EQ(rcode, kServFail);
  // Input that is no query gets no answer.
  EXPECT_FALSE(run(dns->answer(bytes(std::string("\x01\x02\x03", 3)))));
  auto q = parse(bytes(build_query(1, "a.example", kA)));
  // A well-formed message with the response bit set is refused too, not just malformed bytes.
  EXPECT_FALSE(run(dns->answer(bytes(build_response(*q, kNoError, {})))));
}

TEST_F(DnsTest, TheOutboundAnswersStreamsAndDatagrams) {
  auto dns = make(R"({"hosts": {"p.example": "203.0.113.9"}})");
  auto factory = dns_outbound_factory(dns);
  OutboundConfig config{"dns-out", "dns", json::object(), json::object(), {}};
  OutboundEnv env{io_.get_executor(), nullptr, ""};
  auto outbound = factory(config, env);
  ASSERT_TRUE(outbound) << outbound.error().text();
  EXPECT_EQ((*outbound)->tag(), "dns-out");
  config.settings = {{"address", "1.1.1.1"}};
  // The same config was accepted with empty settings, so it is the unexpected setting that makes
  // the factory fail.
  EXPECT_FALSE(factory(config, env));

  Destination to{Network::udp, Address::of_ip(asio::ip::make_address("1.1.1.1")), 53};
  // Two framed queries in one write, then the end: two framed answers, then the end.
  std::string answers = run([&]() -> asio::awaitable<std::string> {
    auto s = co_await (*outbound)->dial(to);
    std::string q1 = build_query(1, "p.example", kA), q2 = build_query(2, "p.example", kAaaa);
    std::string framed;
    for (auto& q : {q1, q2}) framed += std::string{char(q.size() >> 8), char(q.size())} + q;
    EXPECT_TRUE(co_await (*s)->write(asio::buffer(framed)));
    EXPECT_TRUE(co_await (*s)->shutdown_write());
    std::string all;
    // Smaller than a DNS header on purpose: the answers arrive over many reads, and the stream
    // must keep what did not fit.
    char buf[7];
    while (true) {
      auto n = co_await (*s)->read(asio::buffer(buf));
      if (!n || *n == 0) break;
      all.append(buf, *n);
    }
    co_return all;
  }());
  ASSERT_GT(answers.size(), 4u);
  // The casts to uint8_t keep a byte of 0x80 or more from being sign-extended where char is
  // signed.
  std::size_t len1 = (std::size_t{std::uint8_t(answers[0])} << 8) | std::uint8_t(answers[1]);
  auto m1 = parse(bytes(answers.substr(2, len1)));
  // The second message starts after two length prefixes and the first message: if len1 is 43, at
  // offset 47.
  auto m2 = parse(bytes(answers.substr(4 + len1)));
  ASSERT_TRUE(m1);
  ASSERT_TRUE(m2);
  EXPECT_EQ(m1->id, 1);
  EXPECT_EQ(m1->answers.size(), 1u);
  EXPECT_EQ(m2->id, 2);
  // The name is pinned to an IPv4 address only, so the AAAA query gets an empty answer.
  EXPECT_EQ(m2->answers.size(), 0u);

  auto reply = run([&]() -> asio::awaitable<std::pair<std::string, Destination>> {
    auto p = co_await (*outbound)->open_packet(to);
    std::string q = build_query(3, "p.example", kA);
    EXPECT_TRUE(co_await (*p)->send(asio::buffer(q), to));
    char buf[512];
    Destination from;
    auto n = co_await (*p)->receive(asio::buffer(buf), from);
    (*p)->close();
    co_return std::pair(std::string(buf, n ? *n : 0), from);
  }());
  EXPECT_EQ(reply.second, to);
  auto m3 = parse(bytes(reply.first));
  ASSERT_TRUE(m3);
  EXPECT_EQ(m3->id, 3);
  ASSERT_EQ(m3->answers.size(), 1u);
  // The length is given because the data contains a zero byte, which would otherwise end the
  // literal.
  EXPECT_EQ(m3->answers[0].data, std::string("\xcb\x00\x71\x09", 4));
}

// Uses explicit time points instead of sleeping, so expiry is tested exactly and at once.
TEST(DnsCache, BoundedByTtlAndSize) {
  Cache cache(2);
  auto t0 = Cache::Clock::now();
  auto entry = [&](int seconds) {
    return Cache::Entry{
        0, {asio::ip::make_address("198.51.100.1")}, t0 + std::chrono::seconds(seconds)};
  };
  cache.put("a", kA, entry(10));
  cache.put("b", kA, entry(10));
  std::uint32_t ttl = 0;
  ASSERT_TRUE(cache.get("a", kA, t0 + std::chrono::seconds(4), &ttl));  // a is now the newest
  // The entry expires 10 s after t0 and is read at 4 s, which leaves 6.
  EXPECT_EQ(ttl, 6u);
  cache.put("c", kA, entry(10));  // b goes
  EXPECT_FALSE(cache.get("b", kA, t0));
  EXPECT_TRUE(cache.get("a", kA, t0));
  EXPECT_FALSE(cache.get("a", kAaaa, t0));
  // Expiry is inclusive: at exactly 10 s the entry is already gone. The lookup also removes it, so
  // the size below is 1, with just "a" left.
  EXPECT_FALSE(cache.get("c", kA, t0 + std::chrono::seconds(10)));  // expired
  EXPECT_EQ(cache.size(), 1u);
}

TEST(DnsSettings, ServerFormsAndErrors) {
  struct Case {
    const char* text;
    Network network;
    const char* ip;
    int port;
  } good[] = {{"1.1.1.1", Network::udp, "1.1.1.1", 53},
              {"8.8.8.8:5353", Network::udp, "8.8.8.8", 5353},
              {"udp://9.9.9.9", Network::udp, "9.9.9.9", 53},
              {"tcp://1.0.0.1:853", Network::tcp, "1.0.0.1", 853},
              {"2606:4700::1111", Network::udp, "2606:4700::1111", 53},
              {"tcp://[2606:4700::1111]:54", Network::tcp, "2606:4700::1111", 54}};
  // A missing port becomes 53. An IPv6 address has colons of its own, so it needs brackets to
  // carry a port.
  for (const auto& c : good) {
    auto s = parse_server(c.text);
    ASSERT_TRUE(s) << c.text;
    EXPECT_EQ(s->network, c.network) << c.text;
    EXPECT_EQ(s->ip.to_string(), c.ip) << c.text;
    EXPECT_EQ(s->port, c.port) << c.text;
  }
  for (const char* bad : {"dns.google", "https://1.1.1.1/dns-query", "1.1.1.1:0",
                          "1.1.1.1:", "1.1.1.1:x", "[::1", "localhost", "", "1.1.1"}) {
    EXPECT_FALSE(parse_server(bad)) << bad;
  }
  for (const char* bad :
       {R"({"servers": "1.1.1.1"})", R"({"queryStrategy": "UseIPv5"})",
        R"({"hosts": {"domain:x.example": "1.2.3.4"}})", R"({"hosts": {"x.example": []}})",
        R"({"fakedns": true})", R"({"servers": [{"address": "1.1.1.1", "domains": ["x"]}]})"}) {
    auto s = Settings::parse(json::parse(bad));
    ASSERT_FALSE(s) << bad;
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with "config: ".
    EXPECT_EQ(s.error().text().rfind("config: ", 0), 0u) << s.error().text();
  }
  auto s = Settings::parse(json::parse(
      R"({"servers": [{"address": "1.1.1.1", "port": 5300}], "queryStrategy": "UseIPv4"})"));
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->servers[0].port, 5300);
  auto made = Settings::make({"tcp://9.9.9.9"}, {{"A.example.", {"203.0.113.1"}}}, "UseIPv6");
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(made->servers[0].network, Network::tcp);
  // make() stores host names in lower case without the final dot, so "A.example." is found as
  // "a.example".
  EXPECT_EQ(made->hosts.at("a.example"), std::vector<std::string>{"203.0.113.1"});
  EXPECT_EQ(made->queryStrategy, QueryStrategy::UseIPv6);
  EXPECT_EQ(s->queryStrategy, QueryStrategy::UseIPv4);
}

// Producers and the consumer of one queue run on threads of their own: every message arrives
// once, in the order each producer pushed it, and close() ends the consumer after the last.
TEST(DnsMessageQueue, HandsMessagesAcrossThreads) {
  constexpr int kPerProducer = 500;
  asio::io_context owner, producers[2], consumer;
  auto queue = std::make_shared<MessageQueue<int>>(owner.get_executor());
  // Keeps owner.run() from returning while the queue has no work yet; without it the thread could
  // end before the first push.
  auto owner_work = asio::make_work_guard(owner);
  std::thread owner_thread([&] { owner.run(); });
  std::atomic<int> pushed_by_all{0};
  for (int p = 0; p < 2; ++p) {
    asio::co_spawn(
        producers[p],
        [&, p]() -> asio::awaitable<void> {
          for (int i = 0; i < kPerProducer; ++i) co_await queue->push(p * kPerProducer + i);
          // push() returns after its message is stored, so whichever producer finishes second
          // closes the queue behind all 1000 messages.
          if (++pushed_by_all == 2) queue->close();
        },
        asio::detached);
  }
  std::vector<int> got;
  asio::co_spawn(
      consumer,
      [&]() -> asio::awaitable<void> {
        while (auto m = co_await queue->pop()) got.push_back(*m);
      },
      asio::detached);
  std::thread a([&] { producers[0].run(); });
  std::thread b([&] { producers[1].run(); });
  // Returns as soon as the consumer ends; the limit turns a lost wakeup into a failed size check
  // rather than a hang.
  consumer.run_for(std::chrono::seconds(30));
  a.join();
  b.join();
  owner_work.reset();
  owner_thread.join();
  ASSERT_EQ(got.size(), std::size_t{2 * kPerProducer});
  int next[2] = {0, kPerProducer};
  for (int m : got) {
    // The value tells its producer: 503 / 500 is 1, so it is checked against next[1], which counts
    // up from 500.
    int p = m / kPerProducer;
    EXPECT_EQ(m, next[p]++);
  }
}

}  // namespace
}  // namespace kestrune::engine::dns
