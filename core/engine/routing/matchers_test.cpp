/*
 * Checks the domain, address and port matchers with tables of inputs beside their expected
 * answers. The tests share no state. The address tests call finish between the last add and the
 * first match, because the lookup needs sorted, joined ranges. ASSERT guards the results that are
 * dereferenced later, while EXPECT lets the rest of a table run after a mismatch.
 */
#include <gtest/gtest.h>

#include "core/engine/routing/domain_matcher.h"
#include "core/engine/routing/ip_matcher.h"
#include "core/engine/routing/port_list.h"

namespace kestrune::engine::routing {
namespace {

TEST(DomainMatcher, EachKindMatchesItsOwnShape) {
  DomainMatcher m;
  ASSERT_TRUE(m.add(DomainKind::subdomain, "Example.COM"));
  ASSERT_TRUE(m.add(DomainKind::full, "exact.org"));
  ASSERT_TRUE(m.add(DomainKind::substring, "tracker"));
  ASSERT_TRUE(m.add(DomainKind::regex, R"(^ad[0-9]+\.net$)"));
  struct Case {
    const char* name;
    bool match;
  } cases[] = {
      {"example.com", true},     {"www.example.com", true},   {"a.b.example.com", true},
      {"notexample.com", false}, {"example.com.evil", false}, {"exact.org", true},
      {"www.exact.org", false},  {"mytracker.io", true},      {"ad12.net", true},
      {"ad.net", false},         {"xad12.net", false},        {"com", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(m.match(normalize_domain(c.name)), c.match) << c.name;
  }
  EXPECT_TRUE(m.match(normalize_domain("WWW.Example.com.")));
}

TEST(DomainMatcher, RefusesABadRegexAndBackReferences) {
  DomainMatcher m;
  EXPECT_FALSE(m.add(DomainKind::regex, "(unclosed"));
  EXPECT_FALSE(m.add(DomainKind::regex, R"((a)\1)"));
  // A pattern that explodes a backtracking matcher finishes at once here.
  ASSERT_TRUE(m.add(DomainKind::regex, "^(a+)+$"));
  // Two hundred a's can be split into groups in 2^199 ways, and the final ! makes each of them
  // fail.
  EXPECT_FALSE(m.match(std::string(200, 'a') + "!"));
}

// A literal is expected only where a match can't do without it. In abc+d the c occurs at least
// once, so abc holds; in abcd?ef the d may be absent, which ends the run at abc; a|bcdef has a
// branch without bcdef, so the result is empty.
TEST(DomainMatcher, RequiredLiteralOfARegex) {
  struct Case {
    const char* pattern;
    const char* literal;
  } cases[] = {
      {R"(^speed\.(coe|open)\.ad\.[a-z]{2,6}\.prod\.hosts\.ooklaserver\.net$)",
       ".prod.hosts.ooklaserver.net"},
      {R"((^|\.)bilibili3(0[1-9]|1[0-2])\.xyz$)", "bilibili3"},
      {"^ad[0-9]+\\.net$", ".net"},
      {"abc+d", "abc"},
      {"abcd?ef", "abc"},
      {"ab{2}cdef", "cdef"},
      {"a|bcdef", ""},
      {"(x|y)", ""},
      {"\\d\\d\\d", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(required_literal(c.pattern), c.literal) << c.pattern;
  // The shortcut never changes an answer.
  const char* patterns[] = {"^ad[0-9]+\\.net$", "abc+d", "ab{2}cdef",
                            "x(ab|cd)+y",       "a.b.c", "(^|\\.)cdn[0-9]?\\.example$"};
  const char* names[] = {"ad1.net", "abcd",        "abcccd",         "abbcdef", "xabcdy",
                         "axbxc",   "cdn.example", "x.cdn7.example", "abd",     "ad.net"};
  for (const char* p : patterns) {
    DomainMatcher m;
    ASSERT_TRUE(m.add(DomainKind::regex, p));
    // regex_search on the same pattern, with no literal check in front, is the reference for all
    // 60 pairs of pattern and name.
    auto re = compile_domain_regex(p);
    for (const char* n : names) {
      EXPECT_EQ(m.match(n), std::regex_search(std::string(n), *re)) << p << " " << n;
    }
  }
}

TEST(IpMatcher, MergesBlocksAndMatchesBothFamilies) {
  IpMatcher m;
  for (const char* block : {"10.0.0.0/8", "10.1.0.0/16", "11.0.0.0/8", "192.168.1.7", "fc00::/7",
                            "::ffff:100.64.0.0/106", "0.0.0.0/32"}) {
    auto c = parse_cidr(block);
    ASSERT_TRUE(c) << block;
    ASSERT_TRUE(m.add(c->address, c->prefix));
  }
  m.finish();
  struct Case {
    const char* ip;
    bool match;
  } cases[] = {
      {"10.0.0.0", true},        {"11.255.255.255", true},   {"12.0.0.0", false},
      {"9.255.255.255", false},  {"192.168.1.7", true},      {"192.168.1.8", false},
      {"fd00::1", true},         {"fe80::1", false},         {"100.64.0.1", true},
      {"::ffff:10.2.3.4", true}, {"::ffff:12.0.0.1", false}, {"0.0.0.0", true},
      {"0.0.0.1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(m.match(asio::ip::make_address(c.ip)), c.match) << c.ip;
  }
  EXPECT_EQ(m.range_count(), 5u);  // 10/8 and 11/8 become one range
}

TEST(IpMatcher, EdgesOfTheAddressSpace) {
  IpMatcher m;
  ASSERT_TRUE(m.add(asio::ip::make_address("0.0.0.0"), 0));
  // The block before this one already ends at the highest IPv4 value, so joining the two depends
  // on the check in merge that avoids the wrap to 0.
  ASSERT_TRUE(m.add(asio::ip::make_address("255.255.255.255"), 32));
  ASSERT_TRUE(m.add(asio::ip::make_address("ffff::"), 16));
  m.finish();
  EXPECT_TRUE(m.match(asio::ip::make_address("255.255.255.255")));
  EXPECT_TRUE(m.match(asio::ip::make_address("1.2.3.4")));
  EXPECT_TRUE(m.match(asio::ip::make_address("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")));
  EXPECT_FALSE(m.match(asio::ip::make_address("fffe::")));
}

// The prefixes fail for different reasons: 33 and 129 exceed their family's width, the empty one
// has no digits, -1 can't be read as unsigned and 8x leaves a character unread.
TEST(ParseCidr, RefusesWhatIsNoBlock) {
  for (const char* bad : {"", "10.0.0.0/33", "10.0.0.0/", "10.0.0/8", "::/129", "host.name",
                          "10.0.0.0/8x", "10.0.0.0/-1"}) {
    EXPECT_FALSE(parse_cidr(bad)) << bad;
  }
  auto bare = parse_cidr("2001:db8::1");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->prefix, 128u);
}

TEST(PortList, AcceptsEveryFormAndRefusesJunk) {
  auto list = PortList::parse(nlohmann::json("53, 443,1000-2000"));
  ASSERT_TRUE(list);
  for (int p : {53, 443, 1000, 1500, 2000}) EXPECT_TRUE(list->match(p)) << p;
  for (int p : {52, 54, 999, 2001, 0}) EXPECT_FALSE(list->match(p)) << p;

  auto number = PortList::parse(nlohmann::json(53));
  ASSERT_TRUE(number);
  EXPECT_TRUE(number->match(53));
  EXPECT_FALSE(number->match(54));
  EXPECT_TRUE(PortList::parse(nlohmann::json("0-65535")));

  // "1," ends in an empty item, "1-2-3" splits at the first dash and leaves "2-3", which isn't a
  // number, and 5.5 and the array are neither integer nor string.
  for (const nlohmann::json& bad :
       {nlohmann::json(""), nlohmann::json("65536"), nlohmann::json("20-10"), nlohmann::json("1,"),
        nlohmann::json("a"), nlohmann::json(-1), nlohmann::json(70000), nlohmann::json(5.5),
        nlohmann::json::array({53}), nlohmann::json("1-2-3")}) {
    EXPECT_FALSE(PortList::parse(bad)) << bad.dump();
  }
}

}  // namespace
}  // namespace kestrune::engine::routing
