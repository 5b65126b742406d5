// The adapter's network on Windows, over a table of IP Helper calls.
#include "core/service/network/network_windows.h"

#include <asio/ip/address.hpp>

#include "core/common/quote.h"
#include "core/service/network/adapter_settings.h"

namespace kestrune::service {
namespace winip {

// Gives the tunnel adapter its fixed addresses, routes and DNS server through the IpHelper table,
// takes routes and DNS away again, and finds or watches the machine's default route. Up waits for
// the adapter by name and stores its LUID in luid_ under mu_; Down uses that LUID to clean up, and
// DefaultInterface uses it to leave the tunnel out. IPv4 setup must succeed, while an IPv6 failure
// is only logged. Prefix converts between text and the bytes and length that these calls work
// with; text without a slash gets the full length.
std::optional<Prefix> Prefix::Parse(const std::string& text) {
  size_t slash = text.find('/');
  std::error_code ec;
  asio::ip::address address = asio::ip::make_address(text.substr(0, slash), ec);
  if (ec) return std::nullopt;
  Prefix p;
  if (address.is_v4()) {
    p.family = Family::IPv4;
    auto bytes = address.to_v4().to_bytes();
    std::copy(bytes.begin(), bytes.end(), p.bytes.begin());
    p.length = 32;
  } else {
    p.family = Family::IPv6;
    auto bytes = address.to_v6().to_bytes();
    std::copy(bytes.begin(), bytes.end(), p.bytes.begin());
    p.length = 128;
  }
  if (slash != std::string::npos) {
    std::string length = text.substr(slash + 1);
    if (length.empty() || length.size() > 3 ||
        length.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    int n = std::stoi(length);
    if (n > p.length) return std::nullopt;
    p.length = static_cast<std::uint8_t>(n);
  }
  return p;
}

std::string Prefix::text() const {
  std::string address;
  if (family == Family::IPv4) {
    asio::ip::address_v4::bytes_type b;
    std::copy(bytes.begin(), bytes.begin() + 4, b.begin());
    address = asio::ip::address_v4(b).to_string();
  } else {
    asio::ip::address_v6::bytes_type b;
    std::copy(bytes.begin(), bytes.end(), b.begin());
    address = asio::ip::address_v6(b).to_string();
  }
  return address + "/" + std::to_string(length);
}

// Either code means that the thing to remove is no longer there, which Down counts as done.
bool gone(Code code) { return code == kNotFound || code == kFileNotFound; }

Error SystemError(IpHelper& ip, Code code) { return Error(ip.ErrorText(code)); }

std::optional<Route> CheapestDefaultRoute(IpHelper& ip, const std::vector<Route>& routes,
                                          Luid exclude) {
  std::optional<Route> best;
  std::uint64_t bestCost = 0;
  for (const Route& route : routes) {
    // A default route has prefix length 0. The excluded LUID keeps the tunnel's own routes from
    // being chosen.
    if (route.destination.length != 0 || route.luid == exclude) continue;
    bool up = false;
    if (ip.InterfaceOperUp(route.luid, up) != kSuccess || !up) continue;
    std::uint32_t interfaceMetric = 0;
    if (ip.InterfaceMetric(route.luid, route.destination.family, interfaceMetric) != kSuccess) {
      continue;
    }
    // Windows ranks routes by the sum of both metrics: route metric 0 on an interface with 25
    // costs 25 and beats 10 on one with 20. The sum is made in 64 bits because two 32-bit metrics
    // could wrap round to a small number.
    std::uint64_t cost = std::uint64_t{route.metric} + interfaceMetric;
    // Only a strictly lower cost replaces the best, so the earlier route wins a tie.
    if (!best || cost < bestCost) {
      best = route;
      bestCost = cost;
    }
  }
  return best;
}

}  // namespace winip

namespace {

using namespace winip;
using std::chrono::milliseconds;

// Dereferences the result unchecked, so it is only for constants that are known to parse.
Prefix must(const char* text) { return *Prefix::Parse(text); }

// The fixed settings of the adapter.
struct Settings {
  Prefix address4 = must(fixed_adapter::kAddress4);
  Prefix address6 = must(fixed_adapter::kAddress6);
  std::vector<Prefix> routes4 = fixed_adapter::parseEach(fixed_adapter::kRoutes4, must);
  std::vector<Prefix> routes6 = fixed_adapter::parseEach(fixed_adapter::kRoutes6, must);
  // An unspecified next hop marks a route as on-link: packets go straight to the adapter with no
  // gateway.
  Prefix onLink4 = must("0.0.0.0");
  Prefix onLink6 = must("::");
  std::vector<std::string> dns4 = {fixed_adapter::kDns4};
};

// The constants are parsed once, on first use; C++ makes that initialization thread-safe.
const Settings& fixed() {
  static const Settings settings;
  return settings;
}

}  // namespace

Result<std::string> WindowsNetwork::DefaultInterface() {
  Luid self;
  {
    // The lock covers only the copy, so the slower table calls below do not hold up Up or Down.
    std::lock_guard lock(mu_);
    self = luid_;
  }
  std::vector<Route> routes;
  if (Code code = ip_->ForwardTable(Family::IPv4, routes); code != kSuccess) {
    return SystemError(*ip_, code);
  }
  std::optional<Route> best = CheapestDefaultRoute(*ip_, routes, self);
  // No usable default route is not an error: the caller gets an empty name.
  if (!best) return std::string();
  std::string name;
  if (Code code = ip_->NameOfIndex(best->index, name); code != kSuccess) {
    return SystemError(*ip_, code);
  }
  return name;
}

// Polls until the name resolves or the wait is over. The deadline is checked after a lookup, so
// even a wait of zero tries once, and the code of the last lookup is the one reported.
Result<Luid> WindowsNetwork::findAdapter(const std::string& name, milliseconds wait) {
  auto deadline = ip_->Now() + wait;
  std::uint32_t index = 0;
  for (;;) {
    Code code = ip_->IndexOfName(name, index);
    if (code == kSuccess) break;
    if (ip_->Now() >= deadline) {
      return Error::wrap("no adapter " + quote(name) + ": ", SystemError(*ip_, code));
    }
    ip_->Sleep(fixed_adapter::kPoll);
  }
  Luid found = 0;
  if (Code code = ip_->IndexToLuid(index, found); code != kSuccess) {
    return SystemError(*ip_, code);
  }
  return found;
}

Result<void> WindowsNetwork::setInterface(Luid adapter, Family family) {
  InterfaceSettings settings;
  settings.ipv6 = family == Family::IPv6;
  if (Code code = ip_->SetInterface(adapter, family, settings); code != kSuccess) {
    return SystemError(*ip_, code);
  }
  return {};
}

// Leaves the wanted address as the only one of its family. With A and B present and B wanted, A is
// deleted and B is kept without being created again, so a repeated Up does no harm.
Result<void> WindowsNetwork::setAddress(Luid adapter, const Prefix& address) {
  std::vector<Prefix> present;
  if (Code code = ip_->UnicastAddresses(adapter, address.family, present); code != kSuccess) {
    return SystemError(*ip_, code);
  }
  bool have = false;
  for (const Prefix& p : present) {
    if (p == address) {
      have = true;
    } else if (Code code = ip_->DeleteUnicastAddress(adapter, p); code != kSuccess) {
      return SystemError(*ip_, code);
    }
  }
  if (have) return {};
  Code code = ip_->CreateUnicastAddress(adapter, address);
  // Someone may have added the address since the list was read; it is there, which is what was
  // wanted.
  if (code != kSuccess && code != kObjectAlreadyExists) return SystemError(*ip_, code);
  return {};
}

Result<void> WindowsNetwork::addRoutes(Luid adapter, const std::vector<Prefix>& prefixes,
                                       const Prefix& nextHop) {
  for (const Prefix& prefix : prefixes) {
    Route route{adapter, 0, prefix, nextHop, 0};
    for (int attempt = 1;; ++attempt) {
      Code code = ip_->CreateRoute(route);
      if (code == kSuccess || code == kObjectAlreadyExists) break;
      // Only kNotFound is worth another try, and attempts count from 1: a limit of 3 would mean
      // three creations with two sleeps between them. A route that already exists counts as added.
      if (code != kNotFound || attempt == fixed_adapter::kRouteAttempts) {
        return Error::wrap(prefix.text() + ": ", SystemError(*ip_, code));
      }
      ip_->Sleep(fixed_adapter::kRouteRetry);
    }
  }
  return {};
}

Result<void> WindowsNetwork::Up(const std::string& adapter) {
  const Settings& s = fixed();
  auto found = findAdapter(adapter, fixed_adapter::kWait);
  if (!found.ok()) return found.error();
  {
    std::lock_guard lock(mu_);
    // Stored before anything is configured, so that Down can clean up even when a later step of Up
    // fails.
    luid_ = *found;
  }
  if (auto r = setInterface(*found, Family::IPv4); !r)
    return Error::wrap("IPv4 settings: ", r.error());
  if (auto r = setAddress(*found, s.address4); !r) return Error::wrap("IPv4 address: ", r.error());
  if (auto r = addRoutes(*found, s.routes4, s.onLink4); !r) {
    return Error::wrap("IPv4 routes: ", r.error());
  }
  if (Code code = ip_->SetDns(*found, Family::IPv4, s.dns4, {}); code != kSuccess) {
    return Error::wrap("DNS server: ", SystemError(*ip_, code));
  }
  // The tunnel works without IPv6, so a failure here does not fail Up.
  if (auto r = upIPv6(*found); !r && Log != nullptr) {
    Log->Info("no IPv6 on the tunnel: " + r.error().text());
  }
  return {};
}

Result<void> WindowsNetwork::upIPv6(Luid adapter) {
  const Settings& s = fixed();
  if (auto r = setInterface(adapter, Family::IPv6); !r) return r;
  if (auto r = setAddress(adapter, s.address6); !r) return r;
  return addRoutes(adapter, s.routes6, s.onLink6);
}

namespace {

// Deletes every route of the family through the adapter; the first failure, or success.
Code removeRoutes(IpHelper& ip, Luid adapter, Family family) {
  std::vector<Route> routes;
  if (Code code = ip.ForwardTable(family, routes); code != kSuccess) return code;
  Code first = kSuccess;
  for (const Route& route : routes) {
    if (route.luid != adapter) continue;
    Code code = ip.DeleteRoute(route);
    // A failure does not end the loop, so one route that cannot be deleted does not keep the
    // others in place.
    if (code != kSuccess && first == kSuccess) first = code;
  }
  return first;
}

}  // namespace

Result<void> WindowsNetwork::Down(const std::string&) {
  Luid adapter;
  {
    std::lock_guard lock(mu_);
    adapter = luid_;
    // Taking the LUID and clearing it under one lock means that only one Down does the work; a
    // second one, or one without an earlier Up, finds 0 and succeeds at once.
    luid_ = 0;
  }
  if (adapter == 0) return {};
  std::optional<Error> kept;
  // Collects failures instead of returning, so both families get their cleanup and the caller gets
  // the joined errors.
  auto keep = [&](Code code) {
    if (code == kSuccess || gone(code)) return;
    Error e = SystemError(*ip_, code);
    kept = kept ? join_errors(*kept, e) : e;
  };
  for (Family family : {Family::IPv4, Family::IPv6}) {
    keep(removeRoutes(*ip_, adapter, family));
    // Empty lists clear the servers that Up set.
    keep(ip_->SetDns(adapter, family, {}, {}));
  }
  if (kept) return *kept;
  return {};
}

Result<std::function<void()>> WindowsNetwork::Watch(std::function<void()> callback) {
  std::function<void()> cancelRoutes;
  Code code = ip_->NotifyRoutes(
      [callback](std::uint8_t prefixLength) {
        // Only changes to default routes matter to the callback, and those have prefix length 0.
        if (prefixLength == 0) callback();
      },
      cancelRoutes);
  if (code != kSuccess) return SystemError(*ip_, code);
  std::function<void()> cancelInterfaces;
  code = ip_->NotifyInterfaces([callback] { callback(); }, cancelInterfaces);
  if (code != kSuccess) {
    // Without this the route notification would go on calling back after Watch had reported
    // failure.
    if (cancelRoutes) cancelRoutes();
    return SystemError(*ip_, code);
  }
  // std::function needs a copyable target and a once_flag cannot be copied, so it is shared.
  // Copies of the returned function thus cancel once between them, however often they are called.
  auto once = std::make_shared<std::once_flag>();
  return std::function<void()>([once, cancelRoutes, cancelInterfaces] {
    std::call_once(*once, [&] {
      if (cancelRoutes) cancelRoutes();
      if (cancelInterfaces) cancelInterfaces();
    });
  });
}

}  // namespace kestrune::service
