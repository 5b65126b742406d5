/*
 * Turns one JSON routing rule into a Rule and tests connections against it. Parsing walks the
 * object's keys and hands each condition to a helper that fills a mask, a port list or a matcher;
 * the first error stops it and gains the rule's number on the way out. Named geo lists are
 * expanded into the matchers at this point, so matching needs no asset access. A condition that is
 * absent from the JSON stays null or unset in the Rule, and matching skips it.
 */
#include "core/engine/routing/rule.h"

#include <algorithm>

#include "core/common/quote.h"

namespace kestrune::engine::routing {
namespace {

// substr clamps to the length of s, so a string shorter than the prefix compares unequal instead
// of throwing.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A string or a list of strings.
Result<std::vector<std::string>> string_list(const nlohmann::json& v, std::string_view key) {
  std::vector<std::string> out;
  if (v.is_string()) {
    out.push_back(v.get<std::string>());
    return out;
  }
  if (v.is_array()) {
    for (const auto& e : v) {
      if (!e.is_string()) return Error(quote(key) + " must hold strings");
      out.push_back(e.get<std::string>());
    }
    return out;
  }
  return Error(quote(key) + " must be a string or a list of strings");
}

// Gives the bit mask that Rule::match tests: 1 for tcp, 2 for udp. "tcp,udp" and ["tcp", "udp"]
// both give 3, and repeating a name changes nothing.
Result<unsigned> parse_network(const nlohmann::json& v) {
  auto names = string_list(v, "network");
  if (!names) return names.error();
  unsigned mask = 0;
  for (const auto& item : *names) {
    std::size_t start = 0;
    // With <= an empty last name is still visited: "tcp," reads "tcp" at 0, then "" at 4, and is
    // refused. An empty string is refused the same way.
    while (start <= item.size()) {
      std::size_t comma = std::min(item.find(',', start), item.size());
      std::string name = normalize_domain(item.substr(start, comma - start));
      // Lets "tcp, udp" pass with a space after the comma.
      std::erase(name, ' ');
      if (name == "tcp") {
        mask |= 1;
      } else if (name == "udp") {
        mask |= 2;
      } else {
        return Error(quote(item) + " isn't a network");
      }
      start = comma + 1;
    }
  }
  return mask;
}

// Adds one "domain" entry to m. A "geosite:" entry brings in a whole list, a known prefix picks
// the kind of match, and text without a prefix matches as a substring.
Result<void> add_domain(DomainMatcher& m, const std::string& entry, GeoAssets& assets) {
  struct Prefix {
    std::string_view text;
    DomainKind kind;
  };
  static constexpr Prefix kPrefixes[] = {{"domain:", DomainKind::subdomain},
                                         {"full:", DomainKind::full},
                                         {"keyword:", DomainKind::substring},
                                         {"regexp:", DomainKind::regex}};
  if (starts_with(entry, "geosite:")) {
    std::string_view rest = std::string_view(entry).substr(8);
    std::vector<std::string> attrs;
    std::size_t at = rest.find('@');
    // Without an '@', at is npos and code takes all of rest. For "geosite:ru@ads", at is 2, so
    // code is "ru" and the loop collects "ads" before next becomes npos and ends it.
    std::string_view code = rest.substr(0, at);
    while (at != std::string_view::npos) {
      std::size_t next = rest.find('@', at + 1);
      std::string_view attr = rest.substr(at + 1, next == rest.npos ? rest.npos : next - at - 1);
      if (attr.empty()) return Error(quote(entry) + " isn't a list name");
      attrs.emplace_back(normalize_domain(attr));
      at = next;
    }
    if (code.empty()) return Error(quote(entry) + " isn't a list name");
    auto site = assets.site(code, attrs);
    if (!site) return site.error();
    for (const auto& d : site->domains) {
      if (auto r = m.add(d.kind, d.value); !r) {
        return Error::wrap(quote(entry) + ": ", r.error());
      }
    }
    return ok();
  }
  // Must come before the fallback at the end, which would otherwise accept "ext:file.dat:x" as
  // plain text to search for in names.
  if (starts_with(entry, "ext:") || starts_with(entry, "ext-domain:")) {
    return Error(quote(entry) + " isn't supported");
  }
  for (const auto& p : kPrefixes) {
    if (starts_with(entry, p.text)) {
      std::string_view value = std::string_view(entry).substr(p.text.size());
      if (value.empty()) return Error(quote(entry) + " has no value");
      return m.add(p.kind, value);
    }
  }
  // An empty string is a substring of every name, so it is refused rather than added.
  if (entry.empty()) return Error("an empty domain condition");
  return m.add(DomainKind::substring, entry);
}

// Adds one "ip" entry to c. A leading "!", a "!" after "geoip:" and the list's own reverse_match
// each flip negate, so two of them cancel out and the blocks go to c.positive. The entry is taken
// by value because the "!" is cut off it.
Result<void> add_ip(IpCondition& c, std::string entry, GeoAssets& assets) {
  bool negate = false;
  if (starts_with(entry, "!")) {
    negate = true;
    entry.erase(0, 1);
  }
  IpMatcher single;
  IpMatcher& target = negate ? single : c.positive;
  if (starts_with(entry, "geoip:")) {
    std::string code = entry.substr(6);
    if (starts_with(code, "!")) {
      negate = !negate;
      code.erase(0, 1);
    }
    if (code.empty()) return Error(quote(entry) + " isn't a list name");
    auto list = assets.ip(code);
    if (!list) return list.error();
    if (list->reverse_match) negate = !negate;
    // Chosen again because negate may have flipped since target was bound.
    IpMatcher& into = negate ? single : c.positive;
    for (const auto& cidr : list->cidrs) {
      auto r = into.add(reinterpret_cast<const std::uint8_t*>(cidr.ip.data()), cidr.ip.size(),
                        cidr.prefix);
      if (!r) return Error::wrap(quote(entry) + ": ", r.error());
    }
  } else if (starts_with(entry, "ext:") || starts_with(entry, "ext-ip:")) {
    return Error(quote(entry) + " isn't supported");
  } else {
    auto cidr = parse_cidr(entry);
    if (!cidr) return cidr.error();
    if (auto r = target.add(cidr->address, cidr->prefix); !r) return r.error();
  }
  // A negated entry keeps a matcher of its own, as merging two would change their meaning (see
  // IpCondition::match). It is complete here and can be finished; c.positive may still grow, so
  // parse_rule finishes that one.
  if (negate) {
    single.finish();
    c.negated.push_back(std::move(single));
  }
  return ok();
}

}  // namespace

bool IpCondition::match(std::span<const asio::ip::address> ips) const {
  for (const auto& ip : ips) {
    if (positive.match(ip)) return true;
    for (const auto& n : negated) {
      if (!n.match(ip)) return true;
    }
  }
  return false;
}

// The "ip" condition is tested last, so needs_ips comes back only when the other conditions
// already hold and a lookup could still decide the rule.
Rule::Outcome Rule::match(const MatchInput& in, bool ask_for_ips) const {
  if (inboundTags &&
      std::find(inboundTags->begin(), inboundTags->end(), in.inboundTag) == inboundTags->end()) {
    return Outcome::no;
  }
  if (networks && !(*networks & (in.network == Network::tcp ? 1u : 2u))) return Outcome::no;
  if (port && !port->match(in.port)) return Outcome::no;
  if (domain && (in.domain.empty() || !domain->match(in.domain))) return Outcome::no;
  if (ip) {
    if (in.ips.empty()) {
      return ask_for_ips && !in.domain.empty() ? Outcome::needs_ips : Outcome::no;
    }
    if (!ip->match(in.ips)) return Outcome::no;
  }
  return Outcome::yes;
}

Result<Rule> parse_rule(const nlohmann::json& value, std::size_t number, GeoAssets& assets) {
  const std::string where = "rule " + std::to_string(number) + ": ";
  auto fail = [&](const Error& e) { return Error::wrap(where, e); };
  if (!value.is_object()) return Error(where + "not an object");
  Rule rule;
  bool has_condition = false;
  for (const auto& [key, v] : value.items()) {
    if (key == "type") {
      // "type" may be left out; when present, any other value, including one that isn't a string,
      // fails.
      if (v != "field") return Error(where + "the type must be \"field\"");
    } else if (key == "ruleTag") {
      // a name for people; no effect on matching
    } else if (key == "outboundTag") {
      if (!v.is_string() || v.get_ref<const std::string&>().empty()) {
        return Error(where + "\"outboundTag\" must be a non-empty string");
      }
      rule.outboundTag = v.get<std::string>();
    } else if (key == "inboundTag") {
      auto tags = string_list(v, key);
      if (!tags) return fail(tags.error());
      // An empty list still counts as a condition. No tag is found in it, so the rule then matches
      // nothing.
      rule.inboundTags = std::move(*tags);
      has_condition = true;
    } else if (key == "network") {
      auto n = parse_network(v);
      if (!n) return fail(n.error());
      rule.networks = *n;
      has_condition = true;
    } else if (key == "port") {
      auto p = PortList::parse(v);
      if (!p) return fail(p.error());
      rule.port = std::move(*p);
      has_condition = true;
    } else if (key == "domain") {
      auto entries = string_list(v, key);
      if (!entries) return fail(entries.error());
      rule.domain = std::make_unique<DomainMatcher>();
      for (const auto& e : *entries) {
        if (auto r = add_domain(*rule.domain, e, assets); !r) return fail(r.error());
      }
      has_condition = true;
    } else if (key == "ip") {
      auto entries = string_list(v, key);
      if (!entries) return fail(entries.error());
      rule.ip = std::make_unique<IpCondition>();
      for (const auto& e : *entries) {
        if (auto r = add_ip(*rule.ip, e, assets); !r) return fail(r.error());
      }
      // Once, after the last entry, since all positive entries share this matcher.
      rule.ip->positive.finish();
      has_condition = true;
    } else {
      // A condition we do not evaluate would make the rule wider than written.
      return Error(where + quote(key) + " isn't supported");
    }
  }
  // Checked after the loop, when all keys have been seen. A rule without conditions would pass
  // every test in Rule::match and take all connections.
  if (rule.outboundTag.empty()) return Error(where + "no \"outboundTag\"");
  if (!has_condition) return Error(where + "no condition");
  return rule;
}

}  // namespace kestrune::engine::routing
