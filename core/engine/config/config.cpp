/*
 * Turns the engine's JSON text into a typed Config, stopping at the first thing it can't accept.
 * Parsing goes through the log, dns, inbound, outbound and routing sections in that order, each
 * filling its part of one Config. Small readers share one rule: a member that is absent or null
 * leaves the target's default alone, and one of the wrong kind gives an error naming its place.
 * Keys that no reader asks for are ignored. The outermost function adds the prefix to errors from
 * any depth.
 */
#include "core/engine/config/config.h"

#include <cmath>

#include "core/common/quote.h"

namespace kestrune::engine::config {
namespace {

using json = nlohmann::json;

// The default branch takes in signed, unsigned and floating numbers, which the library keeps as
// separate types.
std::string kind_of(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::object:
      return "an object";
    case json::value_t::array:
      return "a list";
    case json::value_t::string:
      return "a string";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::discarded:
      return "nothing";
    default:
      return "a number";
  }
}

// Builds messages such as "log" must be an object, not a list; where comes with its own quotes.
Error wrong_kind(std::string_view where, std::string_view wanted, const json& got) {
  return Error(std::string(where) + " must be " + std::string(wanted) + ", not " + kind_of(got));
}

// Members absent or null read as "not given".
const json* member(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  // Points into obj, so the result is good only while obj lives and is unchanged.
  return &*it;
}

// Writes out only on success, so callers set a default first and read over it.
Result<void> read_string(const json& obj, const char* key, std::string_view where,
                         std::string& out) {
  const json* v = member(obj, key);
  if (!v) return ok();
  if (!v->is_string()) return wrong_kind(where, "a string", *v);
  out = v->get<std::string>();
  return ok();
}

Result<void> read_bool(const json& obj, const char* key, std::string_view where, bool& out) {
  const json* v = member(obj, key);
  if (!v) return ok();
  if (!v->is_boolean()) return wrong_kind(where, "a boolean", *v);
  out = v->get<bool>();
  return ok();
}

Result<void> read_object(const json& obj, const char* key, std::string_view where,
                         const json*& out) {
  // Set before the kind check, so callers may pass an uninitialised pointer. After success,
  // nullptr means the member was not given.
  out = member(obj, key);
  if (out && !out->is_object()) return wrong_kind(where, "an object", *out);
  return ok();
}

Result<std::vector<std::string>> string_list(const json& v, std::string_view where) {
  std::vector<std::string> out;
  if (v.is_string()) {
    // A lone string counts as a list of one, so "a" and ["a"] read the same.
    out.push_back(v.get<std::string>());
    return out;
  }
  if (!v.is_array()) return wrong_kind(where, "a list of strings", v);
  for (const json& e : v) {
    // A null element is refused here; only null members count as not given.
    if (!e.is_string()) return wrong_kind(where, "a list of strings", e);
    out.push_back(e.get<std::string>());
  }
  return out;
}

Result<void> load_log(const json& root, LogConfig& log) {
  const json* obj;
  if (auto r = read_object(root, "log", "\"log\"", obj); !r) return r;
  if (!obj) return ok();
  if (auto r = read_string(*obj, "loglevel", "\"log\" \"loglevel\"", log.loglevel); !r) return r;
  if (auto r = read_string(*obj, "access", "\"log\" \"access\"", log.access); !r) return r;
  return read_bool(*obj, "dnsLog", "\"log\" \"dnsLog\"", log.dnsLog);
}

Result<void> load_dns(const json& root, DnsConfig& dns) {
  const json* obj;
  if (auto r = read_object(root, "dns", "\"dns\"", obj); !r) return r;
  if (!obj) return ok();
  if (const json* servers = member(*obj, "servers")) {
    if (!servers->is_array()) return wrong_kind("\"dns\" \"servers\"", "a list", *servers);
    // Keeps the order of the list. The contains test has to come before s["address"], because the
    // const operator[] may not be used with a missing key.
    for (const json& s : *servers) {
      // A server is an address, or an object whose "address" is one.
      if (s.is_string()) {
        dns.servers.push_back(s.get<std::string>());
      } else if (s.is_object() && s.contains("address") && s["address"].is_string()) {
        dns.servers.push_back(s["address"].get<std::string>());
      } else {
        return wrong_kind("a \"dns\" server", "an address", s);
      }
    }
  }
  const json* hosts;
  if (auto r = read_object(*obj, "hosts", "\"dns\" \"hosts\"", hosts); !r) return r;
  if (hosts) {
    for (const auto& [name, value] : hosts->items()) {
      // The host name comes from the document, so it is quoted to keep control characters out of
      // the message.
      auto list = string_list(value, "\"dns\" \"hosts\" " + quote(name));
      if (!list) return list.error();
      dns.hosts[name] = std::move(*list);
    }
  }
  return read_string(*obj, "queryStrategy", "\"dns\" \"queryStrategy\"", dns.queryStrategy);
}

Result<void> load_sniffing(const json& inbound, SniffingConfig& sniffing) {
  const json* obj;
  if (auto r = read_object(inbound, "sniffing", "the inbound's \"sniffing\"", obj); !r) return r;
  if (!obj) return ok();
  if (auto r = read_bool(*obj, "enabled", "\"sniffing\" \"enabled\"", sniffing.enabled); !r)
    return r;
  if (const json* over = member(*obj, "destOverride")) {
    auto list = string_list(*over, "\"sniffing\" \"destOverride\"");
    if (!list) return list.error();
    // Replaces the list as a whole; given names are not added to earlier ones, and an empty list
    // clears it.
    sniffing.destOverride = std::move(*list);
  }
  return read_bool(*obj, "routeOnly", "\"sniffing\" \"routeOnly\"", sniffing.routeOnly);
}

Result<int> read_mtu(const json& settings) {
  const json* v = member(settings, "MTU");
  // The lower-case spelling counts only when "MTU" is absent or null.
  if (!v) v = member(settings, "mtu");
  if (!v) return 1500;
  if (!v->is_number()) return wrong_kind("the tun \"MTU\"", "a number", *v);
  // Reading a double lets 1400.0 and 1.4e3 pass as 1400. The floor test refuses 1400.5, and the
  // range test keeps the cast to int exact.
  double d = v->get<double>();
  if (d != std::floor(d) || d < 576 || d > 65535) {
    return Error("the tun \"MTU\" must be a whole number from 576 to 65535");
  }
  return static_cast<int>(d);
}

Result<void> load_inbound(const json& root, TunInboundConfig& tun) {
  const json* list = member(root, "inbounds");
  if (!list) return Error("needs exactly one inbound, the \"tun\" one");
  if (!list->is_array()) return wrong_kind("\"inbounds\"", "a list", *list);
  // Must come before element 0 is taken below, since an empty list has none.
  if (list->size() != 1) return Error("needs exactly one inbound, the \"tun\" one");
  const json& in = (*list)[0];
  if (!in.is_object()) return wrong_kind("the inbound", "an object", in);
  std::string protocol;
  if (auto r = read_string(in, "protocol", "the inbound's \"protocol\"", protocol); !r) return r;
  // An inbound with no "protocol" ends here too, as the string is then still empty.
  if (protocol != "tun") return Error("the inbound isn't \"tun\"");
  // Set before the read, which leaves it in place when the inbound has no "tag".
  tun.tag = "tun";
  if (auto r = read_string(in, "tag", "the inbound's \"tag\"", tun.tag); !r) return r;
  const json* settings;
  if (auto r = read_object(in, "settings", "the inbound's \"settings\"", settings); !r) return r;
  if (settings) {
    if (auto r = read_string(*settings, "name", "the tun \"name\"", tun.name); !r) return r;
    auto mtu = read_mtu(*settings);
    if (!mtu) return mtu.error();
    tun.mtu = *mtu;
  }
  // Stands outside the block above so that it also covers an inbound with no "settings".
  if (tun.name.empty()) return Error("the tun inbound needs a \"name\"");
  return load_sniffing(in, tun.sniffing);
}

Result<OutboundConfig> load_outbound(const json& v, std::size_t index) {
  // Counts from zero, so the first element is "outbound 0" in messages.
  std::string where = "outbound " + std::to_string(index);
  if (!v.is_object()) return wrong_kind(where, "an object", v);
  OutboundConfig out;
  // A Result<void> can't be returned as a Result<OutboundConfig>, so the error is taken out and
  // passed on.
  if (auto r = read_string(v, "tag", where + " \"tag\"", out.tag); !r) return r.error();
  if (auto r = read_string(v, "protocol", where + " \"protocol\"", out.protocol); !r)
    return r.error();
  if (out.protocol.empty()) return Error(where + " has no \"protocol\"");
  if (const json* s = member(v, "settings")) {
    if (!s->is_object()) return wrong_kind(where + " \"settings\"", "an object", *s);
    out.settings = *s;
  }
  const json* stream;
  if (auto r = read_object(v, "streamSettings", where + " \"streamSettings\"", stream); !r)
    return r.error();
  if (stream) {
    // Copies the whole object, "sockopt" included; the fields read below are a decoded extra.
    // Without a "sockopt" they keep their defaults, no interface and "AsIs".
    out.streamSettings = *stream;
    const json* sockopt;
    if (auto r = read_object(*stream, "sockopt", where + " \"sockopt\"", sockopt); !r)
      return r.error();
    if (sockopt) {
      if (auto r = read_string(*sockopt, "interface", where + " \"sockopt\" \"interface\"",
                               out.sockopt.interface);
          !r)
        return r.error();
      if (auto r =
              read_string(*sockopt, "domainStrategy", where + " \"sockopt\" \"domainStrategy\"",
                          out.sockopt.domainStrategy);
          !r)
        return r.error();
    }
  }
  return out;
}

Result<Config> parse(std::string_view text) {
  // The last argument turns exceptions off, so bad text comes back as a discarded value for the
  // next line to test.
  json root = json::parse(text, nullptr, false);
  if (root.is_discarded()) return Error("not valid JSON");
  if (!root.is_object()) return Error("not a JSON object");
  Config c;
  if (auto r = load_log(root, c.log); !r) return r.error();
  if (auto r = load_dns(root, c.dns); !r) return r.error();
  if (auto r = load_inbound(root, c.inbound); !r) return r.error();
  const json* outs = member(root, "outbounds");
  // An empty object is not caught here but by the kind check below, which names what it found.
  if (!outs || (outs->is_array() && outs->empty())) return Error("no outbounds");
  if (!outs->is_array()) return wrong_kind("\"outbounds\"", "a list", *outs);
  for (std::size_t i = 0; i < outs->size(); ++i) {
    auto o = load_outbound((*outs)[i], i);
    if (!o) return o.error();
    // Compares with the outbounds accepted so far. Tags must be unique because routing picks an
    // outbound by tag; outbounds without one may repeat.
    for (const OutboundConfig& seen : c.outbounds) {
      if (!o->tag.empty() && seen.tag == o->tag) {
        return Error("two outbounds are tagged " + quote(o->tag));
      }
    }
    // Moved only after the tag comparison, which still needs o's content.
    c.outbounds.push_back(std::move(*o));
  }
  const json* routing;
  if (auto r = read_object(root, "routing", "\"routing\"", routing); !r) return r.error();
  // Kept as raw JSON: only its being an object is checked here, so mistakes inside it don't fail
  // this load.
  if (routing) c.routing = *routing;
  return c;
}

}  // namespace

Result<Config> load(std::string_view text) {
  auto c = parse(text);
  // The single place that adds the prefix, so the readers above must leave it out of their
  // messages.
  if (!c) return Error::wrap("config: ", c.error());
  return c;
}

}  // namespace kestrune::engine::config
