/*
 * Resolves names to addresses for two kinds of callers: answer() takes and returns DNS messages,
 * while lookup() returns plain address lists. Both go through resolve(), which normalizes the name
 * and walks the pinned hosts, the cache and then the servers until one gives a usable reply.
 * Server results are cached, pinned ones are not. The dialer is the only member replaced after
 * construction apart from the cache's contents, and it has its own mutex.
 */
#include "core/engine/dns/dns.h"

#include <algorithm>

#include "core/common/quote.h"

namespace kestrune::engine::dns {
namespace {

// Gives one spelling to names that DNS treats as equal: "Example.COM." becomes "example.com". Only
// one trailing dot is removed and only ASCII letters change.
std::string lower_name(std::string_view s) {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool of_type(const asio::ip::address& a, std::uint16_t type) {
  if (type == kA) return a.is_v4() || (a.is_v6() && a.to_v6().is_v4_mapped());
  return a.is_v6() && !a.to_v6().is_v4_mapped();
}

asio::ip::address plain(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  }
  return a;
}

// The record's type follows the address's own family, so a mapped address has to go through
// plain() first to come out as an A record with 4 bytes.
Record record_of(const asio::ip::address& a, std::uint32_t ttl) {
  Record r;
  r.ttl = ttl;
  if (a.is_v4()) {
    auto b = a.to_v4().to_bytes();
    r.type = kA;
    r.data.assign(b.begin(), b.end());
  } else {
    auto b = a.to_v6().to_bytes();
    r.type = kAaaa;
    r.data.assign(b.begin(), b.end());
  }
  return r;
}

}  // namespace

Dns::Dns(Settings settings, DnsOptions options)
    : settings_(std::move(settings)), options_(options), cache_(options.cacheCapacity) {}

void Dns::set_dialer(Dialer dialer) {
  std::lock_guard lock(dialer_mu_);
  dialer_ = std::make_shared<const Dialer>(std::move(dialer));
}

bool Dns::allowed(std::uint16_t type) const {
  switch (settings_.queryStrategy) {
    case QueryStrategy::UseIPv4:
      return type == kA;
    case QueryStrategy::UseIPv6:
      return type == kAaaa;
    case QueryStrategy::UseIP:
      return true;
  }
  return true;
}

asio::awaitable<Dns::Answer> Dns::resolve(const std::string& name, std::uint16_t type) {
  co_return co_await resolve_depth(lower_name(name), type, 0);
}

asio::awaitable<Dns::Answer> Dns::resolve_depth(std::string name, std::uint16_t type, int depth) {
  // A family switched off by queryStrategy gets an empty success rather than an error, before
  // hosts, cache or servers are consulted.
  if (!allowed(type)) co_return Answer{kNoError, {}, options_.hostsTtl};

  // Pinned names never leave the engine: an entry without this family answers empty.
  if (auto it = settings_.hosts.find(name); it != settings_.hosts.end()) {
    Answer a{kNoError, {}, options_.hostsTtl};
    for (const auto& value : it->second) {
      asio::error_code ec;
      auto ip = asio::ip::make_address(value, ec);
      if (!ec) {
        // With only an IPv4 address pinned, a query for AAAA ends here with an empty list and
        // doesn't go on to the servers.
        if (of_type(ip, type)) a.addresses.push_back(plain(ip));
      } else if (depth < 4) {
        // A name as the value: the key is an alias of it.
        std::string target = lower_name(value);
        // The depth limit ends alias loops. If a name is pinned to itself, the calls run at depths
        // 0 to 4, and the last one skips the value and returns an empty answer.
        Answer alias = co_await resolve_depth(std::move(target), type, depth + 1);
        if (alias.rcode != kNoError && a.addresses.empty()) a.rcode = alias.rcode;
        a.addresses.insert(a.addresses.end(), alias.addresses.begin(), alias.addresses.end());
      }
    }
    co_return a;
  }

  std::uint32_t ttl_left = 0;
  if (auto hit = cache_.get(name, type, Cache::Clock::now(), &ttl_left)) {
    co_return Answer{hit->rcode, hit->addresses, ttl_left};
  }

  std::shared_ptr<const Dialer> dialer;
  {
    // The pointer is copied under the lock and the lock released before the first co_await. The
    // copy also keeps this dialer alive for the queries below if set_dialer() replaces it
    // meanwhile.
    std::lock_guard lock(dialer_mu_);
    dialer = dialer_;
  }
  if (!dialer || settings_.servers.empty()) co_return Answer{kServFail, {}, 0};
  for (const auto& server : settings_.servers) {
    auto m = co_await query_server(*dialer, server, name, type, options_.timeout);
    // An unknown name is a final answer and ends the search. A missing reply or another code, such
    // as a server failure, moves on to the next server.
    if (!m || (m->rcode() != kNoError && m->rcode() != kNxDomain)) continue;  // try the next
    Answer a{m->rcode(), {}, options_.maxTtl};
    for (const auto& r : m->answers) {
      // Replies can hold records of other types, such as a CNAME ahead of the addresses; these add
      // no address and don't affect the TTL.
      if (r.type != type || r.klass != kClassIn) continue;
      // The size check matters because the copy fills a fixed array of 4 or, below, 16 bytes.
      if (r.type == kA && r.data.size() == 4) {
        asio::ip::address_v4::bytes_type b;
        std::copy(r.data.begin(), r.data.end(), b.begin());
        a.addresses.push_back(asio::ip::address_v4(b));
      } else if (r.type == kAaaa && r.data.size() == 16) {
        asio::ip::address_v6::bytes_type b;
        std::copy(r.data.begin(), r.data.end(), b.begin());
        a.addresses.push_back(asio::ip::address_v6(b));
      } else {
        continue;
      }
      // The answer lives as long as its shortest record, capped by maxTtl: records of 300 and 60
      // seconds with a cap of 3600 give 60.
      a.ttl = std::min(a.ttl, r.ttl);
    }
    // Without addresses the TTL would still be maxTtl, so a negative result gets the shorter
    // negativeTtl. The next line raises a TTL of 0 to 1.
    if (a.addresses.empty()) a.ttl = options_.negativeTtl;
    a.ttl = std::max<std::uint32_t>(a.ttl, 1);
    cache_.put(
        name, type,
        Cache::Entry{a.rcode, a.addresses, Cache::Clock::now() + std::chrono::seconds(a.ttl)});
    co_return a;
  }
  // Reached when no server gave a usable reply. This failure isn't cached, so the next call asks
  // the servers again.
  co_return Answer{kServFail, {}, 0};
}

// Input that can't be parsed or is itself a response gives nullopt. Other faults in a query get a
// response with an error code, so the client isn't left waiting.
asio::awaitable<std::optional<std::string>> Dns::answer(std::span<const std::uint8_t> bytes) {
  auto m = parse(bytes);
  if (!m || m->is_response()) co_return std::nullopt;
  if (m->opcode() != 0) co_return build_response(*m, kNotImp, {});
  if (m->questions.size() != 1) co_return build_response(*m, kFormErr, {});
  const Question& q = m->questions[0];
  // Queries for other types or classes get an empty success and are not forwarded to a server.
  if (q.klass != kClassIn || (q.type != kA && q.type != kAaaa)) {
    co_return build_response(*m, kNoError, {});
  }
  Answer a = co_await resolve(q.name, q.type);
  std::vector<Record> records;
  for (const auto& ip : a.addresses) records.push_back(record_of(ip, a.ttl));
  co_return build_response(*m, a.rcode, records);
}

asio::awaitable<Result<std::vector<asio::ip::address>>> Dns::lookup(const std::string& name,
                                                                    const std::string& strategy) {
  asio::error_code ec;
  auto literal = asio::ip::make_address(name, ec);
  // An address literal is returned as it is, whatever the strategy or queryStrategy says.
  if (!ec) co_return std::vector<asio::ip::address>{literal};
  std::vector<std::uint16_t> types;
  if (strategy == "UseIPv4") {
    types = {kA};
  } else if (strategy == "UseIPv6") {
    types = {kAaaa};
  } else {
    types = {kA, kAaaa};
  }
  std::vector<asio::ip::address> out;
  bool failed = false;
  for (auto t : types) {
    if (!allowed(t)) continue;
    Answer a = co_await resolve(name, t);
    // A failure counts only if nothing was found at all: if the A query fails but AAAA yields an
    // address, the lookup succeeds. With no addresses, the flag decides between "failed" and "no
    // address".
    failed |= a.rcode == kServFail;
    out.insert(out.end(), a.addresses.begin(), a.addresses.end());
  }
  if (out.empty()) {
    co_return Error(std::string(failed ? "dns: lookup of " : "dns: no address for ") + quote(name) +
                    (failed ? " failed" : ""));
  }
  co_return out;
}

}  // namespace kestrune::engine::dns
