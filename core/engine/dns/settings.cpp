/*
 * Turns the "dns" section of the configuration into Settings and stops at the first entry it can't
 * honour, so a caller gets either complete settings or an error. Settings::parse walks the JSON
 * keys, hands each server's text to parse_server and the strategy to parse_strategy, and puts
 * "config: " before their errors. Settings::make packs already decoded members into the same JSON
 * shape and sends them through parse, so both entries obey one set of rules.
 */
#include "core/engine/dns/settings.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "core/common/quote.h"
#include "core/engine/common/ip_text.h"

namespace kestrune::engine::dns {
namespace {

// Folds ASCII letters only and drops a single final dot: "Example.COM." becomes "example.com".
std::string lower_name(std::string s) {
  if (!s.empty() && s.back() == '.') s.pop_back();
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}


}  // namespace

Result<Server> parse_server(const std::string& text) {
  Server s;
  std::string_view rest = text;
  if (rest.substr(0, 6) == "udp://") {
    rest.remove_prefix(6);
  } else if (rest.substr(0, 6) == "tcp://") {
    s.network = Network::tcp;
    rest.remove_prefix(6);
  } else if (rest.find("://") != std::string_view::npos) {
    return Error(quote(text) + " isn't a supported DNS server");
  }
  std::string_view host = rest;
  std::optional<std::string_view> port;
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return Error(quote(text) + " isn't a DNS server address");
    host = rest.substr(1, close - 1);
    std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Error(quote(text) + " isn't a DNS server address");
      port = after.substr(1);
    }
  } else if (std::count(rest.begin(), rest.end(), ':') == 1) {
    host = rest.substr(0, rest.find(':'));
    port = rest.substr(rest.find(':') + 1);
  }
  asio::error_code ec;
  s.ip = asio::ip::make_address(std::string(host), ec);
  // A server given by name would need a resolver of its own to be reached.
  if (ec || (s.ip.is_v4() && !dotted_quad(host))) {
    return Error(quote(text) + " isn't a DNS server address");
  }
  if (!port) return s;
  unsigned value = 0;
  auto [end, perr] = std::from_chars(port->data(), port->data() + port->size(), value);
  // from_chars stops at the first character that isn't a digit, so the end check is what refuses
  // "53x". The value is read into an unsigned, so 65536 is seen as too large instead of wrapping
  // to 0 in the 16-bit port.
  if (port->empty() || perr != std::errc() || end != port->data() + port->size() || value == 0 ||
      value > 65535) {
    return Error(quote(text) + " has a bad port");
  }
  s.port = static_cast<std::uint16_t>(value);
  return s;
}

Result<QueryStrategy> parse_strategy(const std::string& text) {
  // The match is exact, case included: "useip" is an error.
  if (text == "UseIP") return QueryStrategy::UseIP;
  if (text == "UseIPv4") return QueryStrategy::UseIPv4;
  if (text == "UseIPv6") return QueryStrategy::UseIPv6;
  return Error("query strategy " + quote(text) + " isn't supported");
}

Result<Settings> Settings::parse(const nlohmann::json& dns) {
  Settings s;
  if (dns.is_null()) return s;
  if (!dns.is_object()) return Error("config: \"dns\" isn't an object");
  for (const auto& [key, v] : dns.items()) {
    if (key == "servers") {
      if (!v.is_array()) return Error("config: dns \"servers\" isn't a list");
      for (const auto& e : v) {
        std::string text;
        if (e.is_string()) {
          text = e.get<std::string>();
        } else if (e.is_object() && e.contains("address") && e["address"].is_string()) {
          for (const auto& [k, _] : e.items()) {
            if (k != "address" && k != "port") {
              return Error("config: dns server " + quote(k) + " isn't supported");
            }
          }
          text = e["address"].get<std::string>();
          if (e.contains("port")) {
            if (!e["port"].is_number_unsigned())
              return Error("config: dns server port isn't a number");
            // A bare IPv6 address needs brackets before a port is added, or its last colon would
            // be ambiguous: "2606:4700::1111" with port 53 becomes "[2606:4700::1111]:53". The
            // find test comes first, so front() isn't called on an empty text.
            bool v6 = text.find(':') != std::string::npos && text.front() != '[';
            text = (v6 ? "[" + text + "]" : text) + ":" + std::to_string(e["port"].get<unsigned>());
          }
        } else {
          return Error("config: a dns server isn't an address");
        }
        auto server = parse_server(text);
        if (!server) return Error::wrap("config: ", server.error());
        s.servers.push_back(*server);
      }
    } else if (key == "hosts") {
      if (!v.is_object()) return Error("config: dns \"hosts\" isn't an object");
      for (const auto& [name, value] : v.items()) {
        std::string plain = name;
        if (plain.rfind("full:", 0) == 0) plain.erase(0, 5);
        if (plain.empty() || plain.find(':') != std::string::npos) {
          // "domain:", "keyword:", "regexp:" and "geosite:" keys are not matched here.
          return Error("config: dns host " + quote(name) + " isn't supported");
        }
        // Values are checked to be strings but not addresses, because a name here is a valid
        // alias.
        std::vector<std::string> values;
        if (value.is_string()) {
          values.push_back(value.get<std::string>());
        } else if (value.is_array() && !value.empty()) {
          for (const auto& a : value) {
            if (!a.is_string())
              return Error("config: dns host " + quote(name) + " isn't an address");
            values.push_back(a.get<std::string>());
          }
        } else {
          return Error("config: dns host " + quote(name) + " isn't an address");
        }
        // Keys are stored folded, so "A.com" and "full:a.com" land on one entry and the later one
        // replaces the earlier.
        s.hosts[lower_name(plain)] = std::move(values);
      }
    } else if (key == "queryStrategy") {
      if (!v.is_string()) return Error("config: dns \"queryStrategy\" isn't a string");
      auto q = parse_strategy(v.get<std::string>());
      if (!q) return Error::wrap("config: ", q.error());
      s.queryStrategy = *q;
    } else if (key == "tag" || key == "disableCache" || key == "disableFallback") {
      // "tag" is accepted with whatever value and has no effect on the settings. The two switches
      // pass only as false, which asks for nothing special.
      if (key != "tag" && !(v.is_boolean() && !v.get<bool>())) {
        return Error("config: dns " + quote(key) + " isn't supported");
      }
    } else {
      return Error("config: dns " + quote(key) + " isn't supported");
    }
  }
  return s;
}

Result<Settings> Settings::make(const std::vector<std::string>& servers,
                               const std::map<std::string, std::vector<std::string>>& hosts,
                               const std::string& queryStrategy) {
  // "hosts" starts as an explicit object, so that with no hosts it is still {} and not null, which
  // parse would refuse.
  nlohmann::json dns = {{"servers", servers}, {"hosts", nlohmann::json::object()}};
  for (const auto& [name, values] : hosts) dns["hosts"][name] = values;
  // Left out when empty, so that the default UseIP stays; parse_strategy would refuse an empty
  // text.
  if (!queryStrategy.empty()) dns["queryStrategy"] = queryStrategy;
  return parse(dns);
}

}  // namespace kestrune::engine::dns
