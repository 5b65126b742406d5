// Vetting and completing an engine configuration that comes from a client.
#include "core/service/vetting/vet.h"

#include <asio/ip/address.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json/encode.h"
#include "core/common/json/parse.h"
#include "core/common/json/value.h"
#include "core/common/quote.h"
#include "core/service/vetting/server_address.h"

namespace kestrune::service {
namespace {

using json::Array;
using json::Number;
using json::Object;
using json::Value;

constexpr std::string_view kTopLevelKeys[] = {"log", "dns", "inbounds", "outbounds", "routing"};
constexpr std::string_view kOutboundProtocols[] = {"vless",   "vmess",     "trojan", "shadowsocks",
                                                   "freedom", "blackhole", "dns"};
constexpr std::string_view kLogLevels[] = {"debug", "info", "warning", "error", "none"};
constexpr std::string_view kForbiddenKeys[] = {"masterkeylog", "dir", "redirect"};
constexpr std::string_view kForbiddenPrefixes[] = {"ext:", "ext-domain:", "ext-ip:"};
constexpr std::int64_t kDefaultMTU = 1500;
constexpr std::int64_t kMinMTU = 1280;
constexpr std::int64_t kMaxMTU = 9000;

template <std::size_t N>
bool isOneOf(std::string_view text, const std::string_view (&set)[N]) {
  for (std::string_view member : set) {
    if (text == member) return true;
  }
  return false;
}

Error configError(std::string text) { return Error("config: " + text); }

Error notAllowed(std::string_view what) { return configError(quote(what) + " isn't allowed"); }

// The text must hold exactly one JSON value, and that value an object.
Result<Value> decodeObject(const std::string& text) {
  auto first = json::parse_first(text);
  if (!first) return Error::wrap("config: ", first.error());
  Value& value = first->value;
  if (value.is_null()) return Error::wrap("config: ", Error("not a JSON object"));
  if (!value.is_object()) {
    return Error::wrap("config: ",
                       Error("cannot read a JSON " + std::string(json::kind_name(value.kind())) +
                             " as an object"));
  }
  if (first->more) return Error::wrap("config: ", Error("more than one JSON value"));
  return std::move(value);
}

bool isASCII(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal when compared in lower case; lower is already lower case.
bool equalsLower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lowerASCII(text[i]) != lower[i]) return false;
  }
  return true;
}

bool isForbiddenKey(std::string_view key) {
  if (key.size() >= 4 && equalsLower(key.substr(key.size() - 4), "file")) return true;
  for (std::string_view forbidden : kForbiddenKeys) {
    if (equalsLower(key, forbidden)) return true;
  }
  return false;
}

// Refuses keys and values that would make the engine read or write files, log secrets or fetch
// outside lists, at any depth. Keys must be ASCII, so no Unicode case folding can turn a key the
// check passed into one the engine takes for a forbidden one.
Result<void> checkValues(const Value& value) {
  if (const Object* object = value.object()) {
    for (const auto& [key, child] : *object) {
      if (!isASCII(key) || isForbiddenKey(key)) return notAllowed(key);
      if (auto checked = checkValues(child); !checked) return checked;
    }
  } else if (const Array* array = value.array()) {
    for (const Value& child : *array) {
      if (auto checked = checkValues(child); !checked) return checked;
    }
  } else if (const std::string* text = value.string()) {
    for (std::string_view prefix : kForbiddenPrefixes) {
      if (std::string_view(*text).starts_with(prefix)) return notAllowed(*text);
    }
  }
  return ok();
}

// Keeps only the log level; access and DNS logs are off.
void quietLog(Object& root) {
  std::string level = "warning";
  if (auto log = root.find("log"); log != root.end()) {
    const Value* wanted = log->second.find("loglevel");
    if (wanted != nullptr && wanted->string() != nullptr &&
        isOneOf(*wanted->string(), kLogLevels)) {
      level = *wanted->string();
    }
  }
  root["log"] = Object{{"loglevel", Value(level)}, {"access", Value("none")}, {"dnsLog", false}};
}

// The MTU asked for, when it is written as a whole number in the accepted range.
Number tunMTU(const Value& inbound) {
  const Value* settings = inbound.find("settings");
  const Value* mtu = settings != nullptr ? settings->find("MTU") : nullptr;
  if (mtu != nullptr && mtu->number() != nullptr) {
    auto value = mtu->number()->to_int64();
    if (value && *value >= kMinMTU && *value <= kMaxMTU) return *mtu->number();
  }
  return Number::of(kDefaultMTU);
}

// The one TUN inbound, rebuilt from the few members the service lets through.
Result<Value> tunInbound(const Value* inbounds, const std::string& adapter) {
  const Array* list = inbounds != nullptr ? inbounds->array() : nullptr;
  if (list == nullptr || list->size() != 1) {
    return configError("needs exactly one inbound, the \"tun\" one");
  }
  const Value& in = list->front();
  const Value* protocol = in.find("protocol");
  if (protocol == nullptr || protocol->string() == nullptr || *protocol->string() != "tun") {
    return configError("the inbound isn't \"tun\"");
  }
  const Value* tag = in.find("tag");
  Object tun{
      {"tag", (tag != nullptr && tag->string() != nullptr && !tag->string()->empty())
                  ? *tag
                  : Value("tun")},
      {"port", Number::of(0)},
      {"protocol", Value("tun")},
      {"settings", Object{{"name", Value(adapter)}, {"MTU", tunMTU(in)}}},
  };
  if (const Value* sniffing = in.find("sniffing"); sniffing != nullptr && sniffing->is_object()) {
    tun.emplace("sniffing", *sniffing);
  }
  return Value(std::move(tun));
}

// The member key of object, made an empty object when it is missing or not an object.
Object& childObject(Object& object, const std::string& key) {
  Value& child = object[key];
  if (!child.is_object()) child = Object{};
  return *child.object();
}

// The outbound's "streamSettings" → "sockopt" object, made where it is missing.
Object& sockopt(Object& outbound) {
  return childObject(childObject(outbound, "streamSettings"), "sockopt");
}

// The server addresses of an outbound, in the order the engine dials them, as written.
Result<std::vector<std::string>> serverHosts(const Object& outbound) {
  std::vector<std::string> hosts;
  auto settingsAt = outbound.find("settings");
  if (settingsAt == outbound.end() || !settingsAt->second.is_object()) return hosts;
  const Value& settings = settingsAt->second;

  auto visit = [&hosts](const Value* address) -> Result<void> {
    if (address == nullptr) return ok();
    const std::string* text = address->string();
    if (text == nullptr) return configError("a server address isn't a string");
    if (!detail::isIPLiteral(*text) && !detail::isHostName(*text)) {
      return configError(quote(*text) + " isn't a server address");
    }
    hosts.push_back(*text);
    return ok();
  };
  if (auto visited = visit(settings.find("address")); !visited) return visited.error();
  for (const char* list : {"vnext", "servers"}) {
    const Value* servers = settings.find(list);
    if (servers == nullptr || servers->array() == nullptr) continue;
    for (const Value& server : *servers->array()) {
      if (!server.is_object()) continue;
      if (auto visited = visit(server.find("address")); !visited) return visited.error();
    }
  }
  return hosts;
}

std::string withoutFinalDot(const std::string& host) {
  if (!host.empty() && host.back() == '.') return host.substr(0, host.size() - 1);
  return host;
}

struct Resolved {
  std::vector<std::string> addresses;
  std::string strategy;
};

// A server's addresses, IPv4 preferred: a host with both kinds is pinned to its IPv4 ones.
Result<Resolved> resolve(const Context& ctx, const Resolver& resolver, const std::string& host) {
  if (!resolver) return Error("server " + host + ": no resolver");
  auto answers = resolver(ctx, withoutFinalDot(host));
  if (!answers) return Error::wrap("server " + host + ": ", answers.error());
  std::vector<std::string> v4, v6;
  for (const asio::ip::address& address : *answers) {
    // An unspecified address would make the engine dial this machine.
    if (address.is_unspecified()) continue;
    if (address.is_v4()) {
      v4.push_back(address.to_v4().to_string());
      continue;
    }
    asio::ip::address_v6 six = address.to_v6();
    if (six.is_v4_mapped()) {
      asio::ip::address_v4 four = asio::ip::make_address_v4(asio::ip::v4_mapped, six);
      if (!four.is_unspecified()) v4.push_back(four.to_string());
      continue;
    }
    six.scope_id(0);  // a zone means nothing to a server beyond this link
    v6.push_back(six.to_string());
  }
  if (!v4.empty()) return Resolved{std::move(v4), "UseIPv4"};
  if (!v6.empty()) return Resolved{std::move(v6), "UseIPv6"};
  return Error("server " + host + ": no address");
}

}  // namespace

Result<std::string> Vet(const Context& ctx, const std::string& config, const std::string& adapter,
                        const std::string& physicalInterface, const Resolver& resolver) {
  auto decoded = decodeObject(config);
  if (!decoded) return decoded.error();
  Value& tree = *decoded;
  if (auto checked = checkValues(tree); !checked) return checked.error();
  Object& root = *tree.object();
  for (const auto& [key, value] : root) {
    if (!isOneOf(key, kTopLevelKeys)) return notAllowed(key);
  }

  quietLog(root);

  auto inbound = tunInbound(tree.find("inbounds"), adapter);
  if (!inbound) return inbound.error();
  root["inbounds"] = Array{std::move(*inbound)};

  Value* outbounds = tree.find("outbounds");
  if (outbounds == nullptr || outbounds->array() == nullptr || outbounds->array()->empty()) {
    return configError("no outbounds");
  }
  // Host name without its final dot → addresses; a later outbound's answer replaces an earlier.
  std::map<std::string, std::vector<std::string>> pinned;
  Array& list = *outbounds->array();
  for (std::size_t index = 0; index < list.size(); ++index) {
    Object* outbound = list[index].object();
    if (outbound == nullptr) {
      return configError("outbound " + std::to_string(index) + " isn't an object");
    }
    auto protocolAt = outbound->find("protocol");
    const std::string* protocol =
        protocolAt != outbound->end() ? protocolAt->second.string() : nullptr;
    if (protocol == nullptr || !isOneOf(*protocol, kOutboundProtocols)) {
      return configError("outbound protocol " + quote(protocol != nullptr ? *protocol : "") +
                         " isn't allowed");
    }
    if (*protocol == "blackhole") continue;

    if (!physicalInterface.empty()) sockopt(*outbound)["interface"] = Value(physicalInterface);

    auto hosts = serverHosts(*outbound);
    if (!hosts) return hosts.error();
    std::string strategy;
    for (const std::string& host : *hosts) {
      if (detail::isIPLiteral(host)) continue;
      auto resolved = resolve(ctx, resolver, host);
      if (!resolved) return resolved.error();
      pinned[withoutFinalDot(host)] = std::move(resolved->addresses);
      if (strategy.empty()) {
        strategy = resolved->strategy;
      } else if (strategy != resolved->strategy) {
        strategy = "UseIP";
      }
    }
    if (!strategy.empty()) sockopt(*outbound)["domainStrategy"] = Value(strategy);
  }

  if (!pinned.empty()) {
    Object& hosts = childObject(childObject(root, "dns"), "hosts");
    for (auto& [name, addresses] : pinned) {
      Array texts;
      texts.reserve(addresses.size());
      for (std::string& address : addresses) texts.emplace_back(std::move(address));
      hosts[name] = std::move(texts);
    }
  }

  return json::encode(tree);
}

}  // namespace kestrune::service
