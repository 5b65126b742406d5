// Vet: what passes, what is refused, what is forced, and how server hosts are pinned.
#include "core/service/vetting/vet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/common/json/encode.h"
#include "core/common/json/parse.h"

namespace kestrune::service {
namespace {

using Addresses = std::vector<asio::ip::address>;

// make_address throws on text that isn't an address, so a mistyped literal stops the test here
// instead of giving a wrong answer later.
Addresses ips(std::initializer_list<const char*> texts) {
  Addresses out;
  for (const char* t : texts) out.push_back(asio::ip::make_address(t));
  return out;
}

// Answers from a table and remembers what it was asked.
struct FakeResolver {
  // The value is a Result, so a host can be given a failure as well as a list of addresses,
  // including an empty one.
  std::map<std::string, Result<Addresses>> answers;
  // In order of the calls, with repeats and unknown names. It keeps growing over all Vet calls
  // made within one test.
  std::vector<std::string> asked;

  // A second add for the same host replaces its answer. insert_or_assign also spares Result from
  // having to be default constructible, which operator[] would need.
  void add(const std::string& host, Result<Addresses> answer) {
    answers.insert_or_assign(host, answer);
  }
  // The returned function holds a pointer to this object, so the FakeResolver must outlive it and
  // stay where it is.
  Resolver fn() {
    return [this](const Context&, const std::string& host) -> Result<Addresses> {
      // Recorded before the lookup, so that names missing from the table show up in asked too.
      asked.push_back(host);
      auto it = answers.find(host);
      // A host that a test forgot to add fails the vetting instead of passing with no addresses.
      if (it == answers.end()) return Error("unknown host");
      return it->second;
    };
  }
};

// The same document in our canonical form: compact, keys sorted, numbers as written.
std::string canonical(const std::string& json) {
  // Expected texts go through the same parser and encoder as Vet's output is compared in, so tests
  // may write them with any spacing and key order. Number spelling is kept: 1.0e0 stays 1.0e0.
  auto v = json::parse(json);
  EXPECT_TRUE(v) << json << ": " << v.error().text();
  // After a failed parse the empty string lets the test go on, with the failure already recorded
  // above.
  return v ? json::encode(*v) : "";
}

// The smallest inbounds list that Vet accepts, for tests that are about something else.
constexpr const char* kTun = R"([{"protocol":"tun"}])";
// A freedom outbound names no server here, so tests using it need no resolver answers.
constexpr const char* kFreedom = R"([{"protocol":"freedom"}])";

// rest is pasted after the outbounds and must be empty or begin with a comma, as in ,"log":{}.
// Nothing is checked, which lets the tests build broken sections as well.
std::string config(const std::string& inbounds, const std::string& outbounds,
                   const std::string& rest = "") {
  return R"({"inbounds":)" + inbounds + R"(,"outbounds":)" + outbounds + rest + "}";
}

// GoogleTest makes a new fixture for each test, so resolver starts with no answers and nothing
// asked.
class VetTest : public ::testing::Test {
 protected:
  // The adapter name is fixed, which is why the expected TUN settings all carry "Kestrune". The
  // interface is "eth0" unless a test gives another, and an empty one turns the binding off.
  Result<std::string> run(const std::string& text, const std::string& iface = "eth0") {
    return Vet(Context::background(), text, "Kestrune", iface, resolver.fn());
  }
  // The vetted document's member at a path of object keys, as canonical JSON; "" when missing.
  std::string member(const std::string& text, std::initializer_list<std::string> path,
                     const std::string& iface = "eth0") {
    auto out = run(text, iface);
    // A refusal comes back as text that starts with "error: ", so a comparison with the expected
    // JSON fails and shows the reason.
    if (!out) return "error: " + out.error().text();
    auto tree = json::parse(*out);
    // Points into tree, which lives until the function returns; each step of the path moves it one
    // level down.
    const json::Value* v = &*tree;
    for (const std::string& key : path) {
      if (v == nullptr) break;
      // A key that starts with a digit is an index only when the current value is an array; in an
      // object "0" would be an ordinary member name. An index past the end gives a null pointer
      // and so "".
      if (v->is_array() && !key.empty() && key[0] >= '0' && key[0] <= '9') {
        std::size_t i = std::stoul(key);
        v = i < v->array()->size() ? &(*v->array())[i] : nullptr;
      } else {
        v = v->find(key);
      }
    }
    // Strings come back with their quotes, as JSON text. A member that is missing gives "", which
    // no JSON value encodes to.
    return v == nullptr ? "" : json::encode(*v);
  }
  // "ok" stands for success, so one table can mix accepted and refused cases.
  std::string error(const std::string& text, const std::string& iface = "eth0") {
    auto out = run(text, iface);
    return out ? "ok" : out.error().text();
  }

  FakeResolver resolver;
};

// Only whitespace may follow the one object. A top-level null gets its own message, and " null x"
// shows that it wins over the complaint about what follows. The case with a NUL byte passes its
// length, 5, because the string would otherwise end after "{}". The 300 nested arrays are reported
// for their depth and not for being an array.
TEST_F(VetTest, DecodingNeedsExactlyOneObject) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"null", "config: not a JSON object"},
      {" null x", "config: not a JSON object"},
      {"[]", "config: cannot read a JSON array as an object"},
      {R"("text")", "config: cannot read a JSON string as an object"},
      {"42", "config: cannot read a JSON number as an object"},
      {"{} {}", "config: more than one JSON value"},
      {"{}x", "config: more than one JSON value"},
      {"{}\n]", "config: more than one JSON value"},
      {std::string("{}\0{}", 5), "config: more than one JSON value"},
      {std::string(300, '[') + std::string(300, ']'), "config: nesting deeper than 256 levels"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.text), c.want) << c.text;

  // For plain syntax errors the test fixes only the "config: " prefix and the presence of a cause,
  // leaving the parser's wording free to change.
  for (const char* broken : {"", "{", "{\"a\":}", "{'a':1}", "{\"a\":1,}"}) {
    auto out = run(broken);
    ASSERT_FALSE(out) << broken;
    EXPECT_TRUE(out.error().text().starts_with("config: ")) << out.error().text();
    ASSERT_NE(out.error().cause(), nullptr) << "the decoder's error is wrapped";
  }
  // The outer text has the prefix, while the cause holds the bare reason.
  auto more = run("{}{}");
  ASSERT_NE(more.error().cause(), nullptr);
  EXPECT_EQ(more.error().cause()->text(), "more than one JSON value");
}

TEST_F(VetTest, ForbiddenKeysAndValuesAtAnyDepth) {
  struct Case {
    // The message quotes the key as decoded, with a line break written as \n and UTF-8 letters
    // left as they are. The Kelvin sign case is split into two literals because the "e" of "ey" is
    // a hex digit and would be taken into the \xaa escape.
    std::string routing, want;
  } cases[] = {
      {R"({"rules":[{"x":[{"y":{"certificateFile":"/etc/k"}}]}]})",
       R"(config: "certificateFile" isn't allowed)"},
      {R"({"CertFile":1})", R"(config: "CertFile" isn't allowed)"},
      {R"({"file":null})", R"(config: "file" isn't allowed)"},
      {R"({"PROFILE":true})", R"(config: "PROFILE" isn't allowed)"},
      {R"({"a":{"masterKeyLog":"k.log"}})", R"(config: "masterKeyLog" isn't allowed)"},
      {R"({"Dir":"/tmp"})", R"(config: "Dir" isn't allowed)"},
      {R"({"a":[[{"REDIRECT":"1.2.3.4:53"}]]})", R"(config: "REDIRECT" isn't allowed)"},
      {R"({"certificate\u0046ile":"x"})", R"(config: "certificateFile" isn't allowed)"},
      {R"({"k\u00e9y":1})", "config: \"k\xc3\xa9y\" isn't allowed"},
      {R"({"\u212aey":1})",
       "config: \"\xe2\x84\xaa"
       "ey\" isn't allowed"},  // Kelvin sign
      {R"({"a\nfile":1})", R"(config: "a\nfile" isn't allowed)"},
      {R"({"rules":[{"domain":["ext:custom.dat:cn"]}]})",
       R"(config: "ext:custom.dat:cn" isn't allowed)"},
      {R"({"rules":[{"domain":["geosite:cn","ext-domain:x"]}]})",
       R"(config: "ext-domain:x" isn't allowed)"},
      {R"({"rules":[{"ip":"ext-ip:y"}]})", R"(config: "ext-ip:y" isn't allowed)"},
      // What passes: list names of the shipped files, near misses of the forbidden texts.
      {R"({"rules":[{"domain":["geosite:cn","ext","EXT:x"," ext:x"],"ip":["geoip:private"]}]})",
       "ok"},
      {R"({"files":1,"directory":2,"filed":3,"dirs":4,"redirects":5})", "ok"},
  };
  // Each case is pasted in as the whole routing section, which Vet otherwise lets through as it
  // came.
  for (const auto& c : cases) {
    EXPECT_EQ(error(config(kTun, kFreedom, R"(,"routing":)" + c.routing)), c.want) << c.routing;
  }
  // In every section, not only routing; and also inside an otherwise refused outbound.
  EXPECT_EQ(error(config(R"([{"protocol":"tun","settings":{"keyFile":"k"}}])", kFreedom)),
            R"(config: "keyFile" isn't allowed)");
  // This text breaks two rules, as "socks" isn't an admitted protocol either. The error must name
  // the key, so the search for forbidden keys comes before the protocol check.
  EXPECT_EQ(
      error(config(
          kTun,
          R"([{"protocol":"socks","streamSettings":{"tlsSettings":{"certificates":[{"keyFile":"k"}]}}}])")),
      R"(config: "keyFile" isn't allowed)");
}

TEST_F(VetTest, OnlyTheKnownTopLevelKeys) {
  // "Log" is in the list because section names are matched with their case: "log" passes and "Log"
  // doesn't.
  for (const char* key : {"api", "stats", "policy", "Log", "reverse", "transport"}) {
    EXPECT_EQ(error(config(kTun, kFreedom, std::string(",\"") + key + "\":{}")),
              std::string("config: \"") + key + "\" isn't allowed");
  }
  // All three optional sections at once and empty, so neither their presence nor their lack of
  // content is an error.
  EXPECT_EQ(error(config(kTun, kFreedom, R"(,"log":{},"dns":{},"routing":{})")), "ok");
}

// A bad level is replaced by "warning" and isn't an error, unlike a bad inbound or outbound. Case
// matters, so "DEBUG" becomes "warning". A log section that is a string or null is treated like a
// missing one.
TEST_F(VetTest, LogKeepsOnlyAnAllowedLevel) {
  struct Case {
    std::string log, level;
  } cases[] = {
      {"", "warning"},
      {R"(,"log":{"loglevel":"debug","access":"/var/log/access.log","error":"/tmp/e"})", "debug"},
      {R"(,"log":{"loglevel":"none"})", "none"},
      {R"(,"log":{"loglevel":"error","dnsLog":true})", "error"},
      {R"(,"log":{"loglevel":"DEBUG"})", "warning"},
      {R"(,"log":{"loglevel":3})", "warning"},
      {R"(,"log":"debug")", "warning"},
      {R"(,"log":null)", "warning"},
  };
  for (const auto& c : cases) {
    // Comparing the whole section, not just the level, also proves that the client's "access" and
    // "error" paths are gone and that "dnsLog":true was turned off.
    EXPECT_EQ(member(config(kTun, kFreedom, c.log), {"log"}),
              R"({"access":"none","dnsLog":false,"loglevel":")" + c.level + "\"}")
        << c.log;
  }
}

// There are two separate refusals. A missing list, something that isn't a list, and a list of any
// length but one tested here share the first message; a single element that isn't an object with
// protocol exactly "tun" gets the second.
TEST_F(VetTest, InboundMustBeTheOneTun) {
  struct Case {
    std::string inbounds, want;
  } cases[] = {
      {"[]", R"(config: needs exactly one inbound, the "tun" one)"},
      {R"([{"protocol":"tun"},{"protocol":"tun"}])",
       R"(config: needs exactly one inbound, the "tun" one)"},
      {R"({"protocol":"tun"})", R"(config: needs exactly one inbound, the "tun" one)"},
      {"null", R"(config: needs exactly one inbound, the "tun" one)"},
      {R"([{"protocol":"socks","port":1080}])", R"(config: the inbound isn't "tun")"},
      {R"([{"protocol":"TUN"}])", R"(config: the inbound isn't "tun")"},
      {R"([{}])", R"(config: the inbound isn't "tun")"},
      {R"(["tun"])", R"(config: the inbound isn't "tun")"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(config(c.inbounds, kFreedom)), c.want) << c.inbounds;
  // Written out in full because config() can't leave the "inbounds" key out.
  EXPECT_EQ(error(R"({"outbounds":[{"protocol":"freedom"}]})"),
            R"(config: needs exactly one inbound, the "tun" one)");
}

// The inbound is built anew from a few accepted parts instead of being cleaned up, so a member
// that Vet doesn't know can't slip through. An unusable MTU falls back to 1500 and isn't an error;
// 1280 and 9000 are the inclusive limits.
TEST_F(VetTest, InboundIsRebuiltWithTheAdapterAndAnAcceptedMTU) {
  struct Case {
    std::string mtu, want;
  } cases[] = {
      {"1400", "1400"},
      {"1280", "1280"},
      {"9000", "9000"},
      {"1279", "1500"},
      {"9001", "1500"},
      {R"("1400")", "1500"},
      {"1400.5", "1500"},
      // Only a number written as a whole number counts: 1400.0 and 14e2 are read as fractions.
      {"1400.0", "1500"},
      {"14e2", "1500"},
      {"-1400", "1500"},
      {"null", "1500"},
      {"99999999999999999999999", "1500"},
  };
  for (const auto& c : cases) {
    // "evil0" stands in for a name chosen by the client, which the adapter name must replace in
    // every case.
    std::string in = R"([{"protocol":"tun","settings":{"name":"evil0","MTU":)" + c.mtu + "}}]";
    EXPECT_EQ(member(config(in, kFreedom), {"inbounds", "0", "settings"}),
              R"({"MTU":)" + c.want + R"(,"name":"Kestrune"})")
        << c.mtu;
  }
  EXPECT_EQ(
      member(config(kTun, kFreedom), {"inbounds"}),
      R"([{"port":0,"protocol":"tun","settings":{"MTU":1500,"name":"Kestrune"},"tag":"tun"}])");

  // Of these members the tag, the MTU and the sniffing object survive. Port 1080 becomes 0, and
  // "listen" and "streamSettings" disappear.
  std::string full =
      R"([{"tag":"in0","port":1080,"listen":"0.0.0.0","protocol":"tun","settings":{"MTU":1400},
          "sniffing":{"enabled":true,"destOverride":["http","tls"],"routeOnly":1.0e0},
          "streamSettings":{"sockopt":{"mark":1}}}])";
  // "routeOnly" is written 1.0e0 on both sides, which shows that the sniffing object is carried
  // over with its numbers as text.
  EXPECT_EQ(member(config(full, kFreedom), {"inbounds"}),
            canonical(R"([{"tag":"in0","port":0,"protocol":"tun",
                           "settings":{"name":"Kestrune","MTU":1400},
                           "sniffing":{"enabled":true,"destOverride":["http","tls"],
                                       "routeOnly":1.0e0}}])"));
  // An empty tag or one that isn't a string gives the default "tun", and "sniffing" is dropped
  // when it isn't an object. The values are JSON text, so the first one is a pair of quotes.
  for (const char* tag : {R"("")", "5", "null"}) {
    std::string in = std::string(R"([{"protocol":"tun","sniffing":true,"tag":)") + tag + "}]";
    EXPECT_EQ(
        member(config(in, kFreedom), {"inbounds"}),
        R"([{"port":0,"protocol":"tun","settings":{"MTU":1500,"name":"Kestrune"},"tag":"tun"}])")
        << tag;
  }
}

// Outbounds are counted from 0 in the messages, so "proxy" in second place is outbound 1. A
// protocol that is missing or isn't a string is reported as "". Names must match in case, and a
// quote inside one is escaped in the message.
TEST_F(VetTest, OutboundsAndTheirProtocols) {
  struct Case {
    std::string outbounds, want;
  } cases[] = {
      {"[]", "config: no outbounds"},
      {R"({"protocol":"freedom"})", "config: no outbounds"},
      {"null", "config: no outbounds"},
      {R"([{"protocol":"freedom"},"proxy"])", "config: outbound 1 isn't an object"},
      {R"([[]])", "config: outbound 0 isn't an object"},
      {R"([{"protocol":"socks"}])", R"(config: outbound protocol "socks" isn't allowed)"},
      {R"([{"protocol":"loopback"}])", R"(config: outbound protocol "loopback" isn't allowed)"},
      {R"([{"protocol":"VLESS"}])", R"(config: outbound protocol "VLESS" isn't allowed)"},
      {R"([{"protocol":"wire\"guard"}])",
       R"(config: outbound protocol "wire\"guard" isn't allowed)"},
      {R"([{"tag":"x"}])", R"(config: outbound protocol "" isn't allowed)"},
      {R"([{"protocol":7}])", R"(config: outbound protocol "" isn't allowed)"},
      {R"([{"protocol":"vless"},{"protocol":"vmess"},{"protocol":"trojan"},
           {"protocol":"shadowsocks"},{"protocol":"freedom"},{"protocol":"blackhole"},
           {"protocol":"dns"}])",
       "ok"},
  };
  // The last case has all seven admitted protocols in one list, so dropping any of them from the
  // admitted set fails here.
  for (const auto& c : cases) EXPECT_EQ(error(config(kTun, c.outbounds)), c.want) << c.outbounds;
  EXPECT_EQ(error(R"({"inbounds":[{"protocol":"tun"}]})"), "config: no outbounds");
}

// A "streamSettings" or "sockopt" that is missing or isn't an object is replaced by a new object.
// In a proper one only "interface" is overwritten: "tun9" becomes "eth0" while "mark":255 stays.
// For a blackhole even the impossible server address goes unchecked.
TEST_F(VetTest, OutboundsAreBoundToThePhysicalInterface) {
  struct Case {
    std::string outbound, want;
  } cases[] = {
      {R"({"protocol":"freedom"})",
       R"({"protocol":"freedom","streamSettings":{"sockopt":{"interface":"eth0"}}})"},
      {R"({"protocol":"freedom","streamSettings":"tcp"})",
       R"({"protocol":"freedom","streamSettings":{"sockopt":{"interface":"eth0"}}})"},
      {R"({"protocol":"dns","streamSettings":{"network":"tcp","sockopt":[1]}})",
       R"({"protocol":"dns","streamSettings":{"network":"tcp","sockopt":{"interface":"eth0"}}})"},
      {R"({"protocol":"vless","streamSettings":{"sockopt":{"mark":255,"interface":"tun9"}}})",
       R"({"protocol":"vless","streamSettings":{"sockopt":{"interface":"eth0","mark":255}}})"},
      // A blackhole opens no connection and stays as it is.
      {R"({"protocol":"blackhole","streamSettings":"x","settings":{"address":"-not a host-"}})",
       R"({"protocol":"blackhole","streamSettings":"x","settings":{"address":"-not a host-"}})"},
  };
  for (const auto& c : cases) {
    // The whole outbound is compared, so an extra or a lost member fails as well as a wrong
    // interface.
    EXPECT_EQ(member(config(kTun, "[" + c.outbound + "]"), {"outbounds", "0"}), canonical(c.want))
        << c.outbound;
  }
  // Without a physical interface nothing is bound and nothing is created.
  EXPECT_EQ(
      member(config(kTun, R"([{"protocol":"freedom","streamSettings":"tcp"}])"), {"outbounds"}, ""),
      R"([{"protocol":"freedom","streamSettings":"tcp"}])");
}

TEST_F(VetTest, ServerAddressesAreCollectedInOrderAndChecked) {
  // All four names get an answer, because the first failed lookup would end the vetting before the
  // order could be seen.
  for (const char* host : {"a.example", "b.example", "c.example", "d.example"}) {
    resolver.add(host, ips({"192.0.2.1"}));
  }
  std::string outbound = R"([{"protocol":"vmess","settings":{
      "servers":[{"address":"d.example"}],
      "vnext":["skip",{"port":1},{"address":"b.example"},{"address":"192.0.2.9"},{"address":"c.example"}],
      "address":"a.example"}}])";
  ASSERT_EQ(error(config(kTun, outbound)), "ok");
  // An exact comparison, so it also shows that each host was asked for once and the literal not at
  // all.
  EXPECT_EQ(resolver.asked,
            (std::vector<std::string>{"a.example", "b.example", "c.example", "d.example"}));

  // An address that is present but null is an error, whereas a missing one is skipped. Brackets
  // and zones make an IPv6 text invalid as a server address. The last case passes because "vnext"
  // and "servers" are read only as arrays and "users" isn't searched.
  struct Case {
    std::string settings, want;
  } cases[] = {
      {R"({"address":5})", "config: a server address isn't a string"},
      {R"({"vnext":[{"address":null}]})", "config: a server address isn't a string"},
      {R"({"servers":[{"address":["a.example"]}]})", "config: a server address isn't a string"},
      {R"({"address":""})", R"(config: "" isn't a server address)"},
      {R"({"address":"-a.example"})", R"(config: "-a.example" isn't a server address)"},
      {R"({"address":"a-.example"})", R"(config: "a-.example" isn't a server address)"},
      {R"({"address":"a b.example"})", R"(config: "a b.example" isn't a server address)"},
      {R"({"vnext":[{"address":"fe80::1%eth0"}]})",
       R"(config: "fe80::1%eth0" isn't a server address)"},
      {R"({"servers":[{"address":"[::1]"}]})", R"(config: "[::1]" isn't a server address)"},
      // Not where servers are looked for: passes untouched.
      {R"({"vnext":{"address":"-x-"},"servers":"-y-","users":[{"address":"-z-"}]})", "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error(config(kTun, R"([{"protocol":"trojan","settings":)" + c.settings + "}]")),
              c.want)
        << c.settings;
  }
  // Settings that aren't an object hold no server addresses to look for, so they pass.
  EXPECT_EQ(error(config(kTun, R"([{"protocol":"trojan","settings":["a.example"]}])")), "ok");
}

TEST_F(VetTest, HostsAreResolvedAndPinned) {
  resolver.add("v4.example", ips({"192.0.2.1", "::ffff:192.0.2.2", "0.0.0.0"}));
  // With both families in the answer only the IPv4 addresses are pinned, even though the IPv6 one
  // comes first.
  resolver.add("both.example", ips({"2001:db8::1", "192.0.2.3"}));
  // The pinned text is the normalized form, so 2001:0DB8:0:0::2 comes out as 2001:db8::2.
  resolver.add("v6.example", ips({"2001:0DB8:0:0::2", "::"}));
  // Stored without the trailing dot but used as "Dot.Example.", so the lookup succeeds only if Vet
  // removes the dot and keeps the letter case.
  resolver.add("Dot.Example", ips({"192.0.2.4"}));
  // Nothing is left after skipping the unspecified addresses, which must end like an empty answer.
  resolver.add("none.example", ips({"0.0.0.0", "::", "::ffff:0.0.0.0"}));
  resolver.add("empty.example", Addresses{});
  resolver.add("broken.example", Error("lookup timed out"));

  // One vless outbound with that server address, as the outbounds list.
  auto proxy = [](const std::string& address) {
    std::string list = R"([{"protocol":"vless","settings":{"vnext":[{"address":")";
    list += address;
    list += R"("}]}}])";
    return list;
  };
  struct Case {
    // An empty strategy or hosts means that the member must be missing from the output, which is
    // what member() gives as "".
    std::string address, strategy, hosts;
  } cases[] = {
      {"v4.example", "UseIPv4", R"({"v4.example":["192.0.2.1","192.0.2.2"]})"},
      {"both.example", "UseIPv4", R"({"both.example":["192.0.2.3"]})"},
      {"v6.example", "UseIPv6", R"({"v6.example":["2001:db8::2"]})"},
      {"Dot.Example.", "UseIPv4", R"({"Dot.Example":["192.0.2.4"]})"},
      {"192.0.2.77", "", ""},
      {"2001:db8::77", "", ""},
  };
  for (const auto& c : cases) {
    std::string text = config(kTun, proxy(c.address));
    // member() returns JSON text, so an expected strategy needs its quotes added.
    EXPECT_EQ(member(text, {"outbounds", "0", "streamSettings", "sockopt", "domainStrategy"}),
              c.strategy.empty() ? "" : "\"" + c.strategy + "\"")
        << c.address;
    EXPECT_EQ(member(text, {"dns", "hosts"}), c.hosts) << c.address;
  }
  // Only "more than none" is checked, because every member() call vets the text again and asks
  // again.
  EXPECT_GT(std::count(resolver.asked.begin(), resolver.asked.end(), "Dot.Example"), 0);
  EXPECT_EQ(std::count(resolver.asked.begin(), resolver.asked.end(), "Dot.Example."), 0);
  EXPECT_EQ(std::count(resolver.asked.begin(), resolver.asked.end(), "192.0.2.77"), 0);

  EXPECT_EQ(error(config(kTun, proxy("none.example"))), "server none.example: no address");
  EXPECT_EQ(error(config(kTun, proxy("empty.example"))), "server empty.example: no address");
  // The lookup uses the name without its dot, as the table shows, but the message keeps the
  // address as the client wrote it. The resolver's own error stays reachable as the cause.
  auto failed = run(config(kTun, proxy("broken.example.")));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "server broken.example.: lookup timed out");
  ASSERT_NE(failed.error().cause(), nullptr);
  EXPECT_EQ(failed.error().cause()->text(), "lookup timed out");

  // An empty Resolver must give an error as soon as a host name needs it, instead of being called.
  auto noResolver = Vet(Context::background(), config(kTun, proxy("v4.example.")), "Kestrune",
                        "eth0", Resolver());
  ASSERT_FALSE(noResolver);
  EXPECT_EQ(noResolver.error().text(), "server v4.example.: no resolver");
  // Literals need no resolver.
  EXPECT_TRUE(
      Vet(Context::background(), config(kTun, proxy("192.0.2.1")), "Kestrune", "eth0", Resolver()));
}

// Only IPv4 answers give "UseIPv4", only IPv6 ones "UseIPv6", and a mix gives "UseIP" in whichever
// order the servers come. In the second case the later IPv4 host must not narrow "UseIP" back to
// "UseIPv4".
TEST_F(VetTest, StrategyCombinesOverTheServersOfOneOutbound) {
  resolver.add("v4.example", ips({"192.0.2.1"}));
  resolver.add("v6.example", ips({"2001:db8::1"}));
  struct Case {
    std::string servers, strategy;
  } cases[] = {
      {R"([{"address":"v6.example"},{"address":"v4.example"}])", "UseIP"},
      {R"([{"address":"v4.example"},{"address":"v6.example"},{"address":"v4.example"}])", "UseIP"},
      {R"([{"address":"v4.example"},{"address":"192.0.2.9"},{"address":"v4.example"}])", "UseIPv4"},
      {R"([{"address":"2001:db8::9"},{"address":"v6.example"}])", "UseIPv6"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(member(config(kTun, R"([{"protocol":"shadowsocks","settings":{"servers":)" +
                                      c.servers + "}}]"),
                     {"outbounds", "0", "streamSettings", "sockopt", "domainStrategy"}),
              "\"" + c.strategy + "\"")
        << c.servers;
  }
}

// The client's other "hosts" entries and DNS members stay, while its entry for a pinned name is
// replaced: "a.example":"old" becomes the resolved list. A "dns" or "hosts" that isn't an object
// is replaced whole. "b.example." is pinned without its dot.
TEST_F(VetTest, PinnedHostsJoinTheExistingDnsHosts) {
  resolver.add("a.example", ips({"192.0.2.1"}));
  resolver.add("b.example", ips({"192.0.2.2"}));
  std::string outbounds =
      R"([{"protocol":"vless","settings":{"vnext":[{"address":"a.example"}]}},
          {"protocol":"trojan","settings":{"servers":[{"address":"b.example."}]}}])";
  struct Case {
    std::string dns, want;
  } cases[] = {
      {R"(,"dns":{"servers":["1.1.1.1"],"hosts":{"other.example":"198.51.100.1","a.example":"old"}})",
       R"({"hosts":{"a.example":["192.0.2.1"],"b.example":["192.0.2.2"],"other.example":"198.51.100.1"},"servers":["1.1.1.1"]})"},
      {R"(,"dns":"8.8.8.8")", R"({"hosts":{"a.example":["192.0.2.1"],"b.example":["192.0.2.2"]}})"},
      {R"(,"dns":{"hosts":[],"queryStrategy":"UseIPv4"})",
       R"({"hosts":{"a.example":["192.0.2.1"],"b.example":["192.0.2.2"]},"queryStrategy":"UseIPv4"})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(member(config(kTun, outbounds, c.dns), {"dns"}), c.want) << c.dns;

  // A later outbound's answer for the same name replaces the earlier one.
  FakeResolver changing;
  int calls = 0;
  auto fn = [&](const Context&, const std::string&) -> Result<Addresses> {
    return ++calls == 1 ? ips({"192.0.2.1"}) : ips({"192.0.2.99"});
  };
  // The second address has a trailing dot but ends up under the same key, so the second answer
  // must overwrite the first and not add an entry or join its list.
  auto out = Vet(Context::background(),
                 config(kTun, R"([{"protocol":"vless","settings":{"address":"a.example"}},
                                      {"protocol":"vmess","settings":{"address":"a.example."}}])"),
                 "Kestrune", "", fn);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_NE(out->find(R"("hosts":{"a.example":["192.0.2.99"]})"), std::string::npos) << *out;
}

// The resolver must get the caller's deadline unchanged, so that a slow lookup can be bounded by
// whoever calls Vet.
TEST_F(VetTest, ContextReachesTheResolver) {
  Context bounded = Context::background().with_timeout(std::chrono::seconds(5));
  // Stays empty if the resolver is never called, and the comparison at the end then fails, since
  // the bounded context has a deadline.
  std::optional<Context::Clock::time_point> seen;
  auto fn = [&](const Context& ctx, const std::string&) -> Result<Addresses> {
    seen = ctx.deadline();
    return ips({"192.0.2.1"});
  };
  ASSERT_TRUE(Vet(bounded,
                  config(kTun, R"([{"protocol":"vless","settings":{"address":"a.example"}}])"),
                  "Kestrune", "eth0", fn));
  EXPECT_EQ(seen, bounded.deadline());
}

// The provider's REALITY outbounds (the key under "publicKey" or "password", spiderX, the
// Vision flow) pass unchanged apart from the socket options; a key log inside
// "realitySettings" is refused like anywhere else.
TEST_F(VetTest, RealityOutboundsPassAndTheirKeyLogIsRefused) {
  // Kept as a separate text so that it serves both as part of the outbound and as the expected
  // result.
  const std::string reality =
      R"({"serverName":"www.example.com","fingerprint":"chrome","password":"acrQmK33HAJVvyYq-PG8sjAM-CE5I98gPYW-Ua53Kio",)"
      R"("shortId":"0123456789abcdef","spiderX":"/"})";
  const std::string outbound =
      R"([{"protocol":"vless","settings":{"vnext":[{"address":"192.0.2.7","port":443,"users":[{"id":"0f5d3c1e-1111-2222-3333-444455556666","encryption":"none","flow":"xtls-rprx-vision"}]}]},)"
      R"("streamSettings":{"network":"raw","security":"reality","realitySettings":)" +
      reality + "}}]";
  // The server address is an IP literal, so this test needs no resolver answers.
  EXPECT_EQ(member(config(kTun, outbound), {"outbounds", "0", "streamSettings", "realitySettings"}),
            canonical(reality));
  EXPECT_EQ(
      member(config(kTun, outbound), {"outbounds", "0", "settings", "vnext", "0", "users"}),
      canonical(
          R"([{"id":"0f5d3c1e-1111-2222-3333-444455556666","encryption":"none","flow":"xtls-rprx-vision"}])"));
  std::string logged = outbound;
  // A replacement of length 0 is an insertion, here just before "spiderX" inside
  // "realitySettings". If that key were ever removed from the text, find would give npos and
  // replace would throw instead of testing nothing.
  logged.replace(logged.find(R"("spiderX")"), 0, R"("masterKeyLog":"keys.txt",)");
  EXPECT_EQ(error(config(kTun, logged)), R"(config: "masterKeyLog" isn't allowed)");
}

// A configuration as the app writes it comes out complete, sorted, with numbers and the routing
// section exactly as they went in.
// The provider's XHTTP outbounds (on TLS and on REALITY, every setting it may send) pass as
// they are: only the binding and the pinned server address are added.
TEST_F(VetTest, XhttpOutboundsPassWithEverySetting) {
  resolver.add("xh.example.net", ips({"203.0.113.20"}));
  // The settings include a number written as a range in a string, plain numbers, booleans and
  // nested objects, all of which must come out unchanged.
  const std::string xhttp = R"({"path": "/xh?x=1", "host": "cdn.example.net", "mode": "packet-up",
      "headers": {"X-Real": "1"}, "xPaddingBytes": "100-1000", "noGRPCHeader": false,
      "scMaxBufferedPosts": 30, "scMaxEachPostBytes": 1000000, "scMinPostsIntervalMs": "10-50",
      "scStreamUpServerSecs": "20-80", "noSSEHeader": false,
      "xmux": {"maxConcurrency": "16-32", "maxConnections": 0, "cMaxReuseTimes": 0,
               "hMaxRequestTimes": "600-900", "hMaxReusableSecs": "1800-3000", "hKeepAlivePeriod": 0},
      "extra": {"xPaddingBytes": "200-400"}})";
  // Each variant is a run of members without outer braces, ready to be pasted into the stream
  // settings.
  for (const std::string security :
       {R"("security": "tls", "tlsSettings": {"serverName": "xh.example.net", "alpn": ["h2", "http/1.1"], "fingerprint": "chrome"})",
        R"("security": "reality", "realitySettings": {"serverName": "www.example.com", "fingerprint": "chrome", "publicKey": "pk", "shortId": "0123", "spiderX": "/"})"}) {
    SCOPED_TRACE(security);
    // The opening brace is left unclosed on purpose. The input closes it right away, while the
    // expected text first adds the "sockopt" member and then closes it.
    const std::string stream = R"({"network": "xhttp", )" + security + R"(, "xhttpSettings": )" + xhttp;
    const std::string outbound = R"([{"protocol": "vless", "tag": "proxy",
        "settings": {"vnext": [{"address": "xh.example.net", "port": 443,
                                "users": [{"id": "0f5d3c1e-1111-2222-3333-444455556666", "encryption": "none", "flow": ""}]}]},
        "streamSettings": )" + stream + "}}]";
    // "UseIPv4" follows from the single IPv4 answer for the host, and "wlan0" from the interface
    // passed here in place of the default.
    EXPECT_EQ(member(config(kTun, outbound), {"outbounds", "0", "streamSettings"}, "wlan0"),
              canonical(stream + R"(, "sockopt": {"interface": "wlan0", "domainStrategy": "UseIPv4"}})"));
    EXPECT_EQ(member(config(kTun, outbound), {"dns", "hosts"}), canonical(R"({"xh.example.net": ["203.0.113.20"]})"));
  }
}

TEST_F(VetTest, TypicalConfigurationEndToEnd) {
  // Both families are offered, and the expected text pins only 203.0.113.10.
  resolver.add("edge.example.net", ips({"203.0.113.10", "2001:db8::10"}));
  // "weight" and "big" are there for the number rule: 1.0e2 would lose its spelling and the
  // 30-digit integer its digits if they passed through a double.
  const std::string in = R"({
    "log": {"loglevel": "warning", "access": "none"},
    "dns": {"servers": ["1.1.1.1", "8.8.8.8"], "queryStrategy": "UseIPv4"},
    "inbounds": [{"tag": "tun", "port": 0, "protocol": "tun",
                  "settings": {"name": "xray0", "MTU": 1500},
                  "sniffing": {"enabled": true, "destOverride": ["http", "tls", "quic"], "routeOnly": true}}],
    "outbounds": [
      {"protocol": "vless",
       "settings": {"vnext": [{"address": "edge.example.net", "port": 443,
                               "users": [{"id": "0f5d3c1e-1111-2222-3333-444455556666", "encryption": "none", "flow": "xtls-rprx-vision"}]}]},
       "streamSettings": {"network": "tcp", "security": "reality",
                          "realitySettings": {"serverName": "www.example.com", "fingerprint": "chrome",
                                              "publicKey": "pk", "shortId": "0123"}},
       "tag": "proxy"},
      {"tag": "direct", "protocol": "freedom"},
      {"tag": "block", "protocol": "blackhole"},
      {"tag": "dns-out", "protocol": "dns"}],
    "routing": {"domainStrategy": "IPIfNonMatch", "weight": 1.0e2, "big": 123456789012345678901234567890,
                "rules": [
      {"type": "field", "inboundTag": ["tun"], "network": "udp", "port": 53, "outboundTag": "dns-out"},
      {"type": "field", "ip": ["0.0.0.0/8", "10.0.0.0/8", "fc00::/7"], "outboundTag": "direct"},
      {"type": "field", "domain": ["geosite:category-ads-all"], "outboundTag": "block"},
      {"type": "field", "domain": ["geosite:ru"], "outboundTag": "direct"},
      {"type": "field", "ip": ["geoip:ru"], "outboundTag": "direct"}]}
  })";
  // It differs from the input in "dnsLog", the pinned host, the adapter name and the socket
  // options. The freedom and dns outbounds name no server, so they get the interface but no
  // "domainStrategy"; the blackhole gets neither.
  const std::string want = R"({
    "log": {"loglevel": "warning", "access": "none", "dnsLog": false},
    "dns": {"servers": ["1.1.1.1", "8.8.8.8"], "queryStrategy": "UseIPv4",
            "hosts": {"edge.example.net": ["203.0.113.10"]}},
    "inbounds": [{"tag": "tun", "port": 0, "protocol": "tun",
                  "settings": {"name": "Kestrune", "MTU": 1500},
                  "sniffing": {"enabled": true, "destOverride": ["http", "tls", "quic"], "routeOnly": true}}],
    "outbounds": [
      {"protocol": "vless",
       "settings": {"vnext": [{"address": "edge.example.net", "port": 443,
                               "users": [{"id": "0f5d3c1e-1111-2222-3333-444455556666", "encryption": "none", "flow": "xtls-rprx-vision"}]}]},
       "streamSettings": {"network": "tcp", "security": "reality",
                          "realitySettings": {"serverName": "www.example.com", "fingerprint": "chrome",
                                              "publicKey": "pk", "shortId": "0123"},
                          "sockopt": {"interface": "wlan0", "domainStrategy": "UseIPv4"}},
       "tag": "proxy"},
      {"tag": "direct", "protocol": "freedom", "streamSettings": {"sockopt": {"interface": "wlan0"}}},
      {"tag": "block", "protocol": "blackhole"},
      {"tag": "dns-out", "protocol": "dns", "streamSettings": {"sockopt": {"interface": "wlan0"}}}],
    "routing": {"domainStrategy": "IPIfNonMatch", "weight": 1.0e2, "big": 123456789012345678901234567890,
                "rules": [
      {"type": "field", "inboundTag": ["tun"], "network": "udp", "port": 53, "outboundTag": "dns-out"},
      {"type": "field", "ip": ["0.0.0.0/8", "10.0.0.0/8", "fc00::/7"], "outboundTag": "direct"},
      {"type": "field", "domain": ["geosite:category-ads-all"], "outboundTag": "block"},
      {"type": "field", "domain": ["geosite:ru"], "outboundTag": "direct"},
      {"type": "field", "ip": ["geoip:ru"], "outboundTag": "direct"}]}
  })";
  auto out = run(in, "wlan0");
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(*out, canonical(want));
  // Checked on the raw output, because the comparison above sends the expected text through the
  // same encoder and wouldn't notice if that encoder rewrote numbers.
  EXPECT_NE(out->find(R"("weight":1.0e2)"), std::string::npos);
  // Vetted output is itself an admissible configuration and vets to the same text.
  auto again = run(*out, "wlan0");
  // The second pass resolves the host again and writes the same pin over the first, so the result
  // is equal only with the same answers, adapter and interface.
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, *out);
}

}  // namespace
}  // namespace kestrune::service
