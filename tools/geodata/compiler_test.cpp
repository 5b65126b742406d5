/*
 * Checks the list compiler against small source trees in a temporary directory. A test writes
 * files with list() and blocks(), then asks a Compiler for the result and compares entries or
 * feeds them to the routing matchers. Domain lists have to be written before the first site()
 * call, because a Compiler that has loaded them doesn't read them again.
 */
#include "tools/geodata/compiler.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/engine/routing/domain_matcher.h"
#include "core/engine/routing/ip_matcher.h"

namespace kestrune::geodata {
namespace {

namespace fs = std::filesystem;
using engine::routing::DomainKind;

class CompilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's
    // directory.
    dir_ = fs::temp_directory_path() /
           ("kestrune-geodata-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "domain-lists" / "data");
    fs::create_directories(dir_ / "country-ip-blocks" / "ipv4");
    fs::create_directories(dir_ / "country-ip-blocks" / "ipv6");
  }
  void TearDown() override { fs::remove_all(dir_); }
  void list(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete for the
    // next one. An existing file is replaced, which the test of broken sources relies on.
    std::ofstream(dir_ / "domain-lists" / "data" / name) << text;
  }
  void blocks(const std::string& family, const std::string& cc, const std::string& text) {
    std::ofstream(dir_ / "country-ip-blocks" / family / (cc + ".cidr")) << text;
  }
  static engine::routing::DomainMatcher matcher(const engine::routing::GeoSite& site) {
    engine::routing::DomainMatcher m;
    // EXPECT and not ASSERT, since a failing ASSERT does a plain return, which doesn't compile in
    // a function that returns a value.
    for (const auto& d : site.domains) EXPECT_TRUE(m.add(d.kind, d.value));
    return m;
  }
  fs::path dir_;
};

TEST_F(CompilerTest, IncludeFiltersKeepTheNeighboursOfAdDomainsOut) {
  list("apple", "# Apple\napple.com\nfull:ads.apple.com @ads\niadsdk.apple.com @ads @cn\n");
  // The trailing "# ads" checks that a comment after an attribute is cut off.
  list("amazon", "amazon.com\namazon-adsystem.com @ads  # ads\n");
  // The filters act here, one level below the list under test, which includes category-ads without
  // a filter. apple.com and amazon.com carry no @ads and so never reach it.
  list("category-ads", "include:apple @ads\ninclude:amazon @ads\n");
  list("category-ads-all",
       "include:category-ads\n\ndoubleclick.net @ads\nregexp:^ad[0-9]+\\.example$\n");
  Compiler c(dir_);
  auto site = c.site("category-ads-all");
  ASSERT_TRUE(site) << site.error().text();
  EXPECT_EQ(site->code, "CATEGORY-ADS-ALL");
  auto m = matcher(*site);
  for (const char* blocked : {"ads.apple.com", "iadsdk.apple.com", "x.amazon-adsystem.com",
                              "doubleclick.net", "ad12.example"}) {
    EXPECT_TRUE(m.match(blocked)) << blocked;
  }
  // x.ads.apple.com stays out because "full:" covers the exact name only, while an entry without a
  // prefix, such as amazon-adsystem.com, covers its subdomains too.
  for (const char* kept : {"apple.com", "www.apple.com", "amazon.com", "x.ads.apple.com"}) {
    EXPECT_FALSE(m.match(kept)) << kept;
  }
  // Attributes survive into the list, sorted; entries come out sorted by kind and value.
  auto it = std::find_if(site->domains.begin(), site->domains.end(),
                         [](const auto& d) { return d.value == "iadsdk.apple.com"; });
  ASSERT_NE(it, site->domains.end());
  EXPECT_EQ(it->attributes, (std::vector<std::string>{"ads", "cn"}));
  EXPECT_TRUE(std::is_sorted(site->domains.begin(), site->domains.end(), [](auto& a, auto& b) {
    return std::pair(a.kind, a.value) < std::pair(b.kind, b.value);
  }));
}

TEST_F(CompilerTest, ExclusionsAffiliationsAndDuplicates) {
  // The two dup.example spellings differ in case and a trailing dot; both normalize to the same
  // value and merge into one entry.
  list("bank", "bank.example @!cn\nbank-cn.example @cn\nfull:Dup.example\nfull:dup.example.\n");
  list("banks", "include:bank @-cn\nkeyword:loan &finance\n");
  list("finance", "finance.example\n");
  Compiler c(dir_);
  auto banks = c.site("banks");
  ASSERT_TRUE(banks) << banks.error().text();
  std::vector<std::string> values;
  for (const auto& d : banks->domains) values.push_back(d.value);
  // "@-cn" drops bank-cn.example but keeps bank.example, whose attribute is "!cn". The keyword
  // comes first because entries sort by kind before value.
  EXPECT_EQ(values, (std::vector<std::string>{"loan", "bank.example", "dup.example"}));
  auto finance = c.site("finance");
  ASSERT_TRUE(finance);
  ASSERT_EQ(finance->domains.size(), 2u);  // its own entry and the affiliated keyword
  EXPECT_EQ(finance->domains[0].kind, DomainKind::substring);
}

TEST_F(CompilerTest, BrokenSourcesAreRefused) {
  struct Case {
    const char* text;
    // The first two errors arise while includes are resolved and have no line number; the others
    // come from the parser.
    const char* error;
  } cases[] = {
      {"include:self\n", "list \"self\" includes itself"},
      {"include:absent\n", "list \"absent\" doesn't exist"},
      {"ok.example\nregexp:(\n", "line 2: bad regular expression \"(\""},
      {"weird:thing\n", "line 1: \"weird:thing\" has an unknown kind"},
      {"a.example junk\n", "line 1: \"junk\" isn't an attribute or an affiliation"},
      {"include:../etc\n", "line 1: \"include:../etc\" doesn't name a list"},
  };
  for (const auto& k : cases) {
    list("self", k.text);
    // A new Compiler for each case, so that the rewritten list is read.
    Compiler c(dir_);
    auto site = c.site("self");
    ASSERT_FALSE(site) << k.text;
    // Searches for the message instead of comparing it whole, because the compiler puts the list
    // name in front.
    EXPECT_NE(site.error().text().find(k.error), std::string::npos) << site.error().text();
  }
  Compiler c(dir_);
  // The name check refuses this before any file is read.
  EXPECT_FALSE(c.site("../self"));
}

TEST_F(CompilerTest, CountryAndPrivateAddressLists) {
  blocks("ipv4", "zz", "1.2.0.0/16\n# note\n\n5.6.7.0/24\n");
  blocks("ipv6", "zz", "2a00::/12\n");
  Compiler c(dir_);
  auto zz = c.ip("zz");
  ASSERT_TRUE(zz) << zz.error().text();
  EXPECT_EQ(zz->code, "ZZ");
  ASSERT_EQ(zz->cidrs.size(), 3u);
  // IPv4 is read before IPv6, so the two IPv4 blocks take places 0 and 1 and the IPv6 block place
  // 2. The comment and the blank line add nothing.
  EXPECT_EQ(zz->cidrs[2].ip.size(), 16u);
  EXPECT_EQ(zz->cidrs[2].prefix, 12u);
  EXPECT_FALSE(c.ip("yy"));
  // Written after the Compiler was first used, and still seen, because ip() opens its files on
  // each call.
  blocks("ipv4", "bad", "1.2.3.0/99\n");
  EXPECT_FALSE(c.ip("bad"));

  auto priv = c.ip("private");
  ASSERT_TRUE(priv);
  engine::routing::IpMatcher m;
  for (const auto& cidr : priv->cidrs) {
    ASSERT_TRUE(
        m.add(reinterpret_cast<const std::uint8_t*>(cidr.ip.data()), cidr.ip.size(), cidr.prefix));
  }
  m.finish();
  for (const char* inside : {"10.1.2.3", "172.31.255.255", "192.168.0.1", "100.127.0.1",
                             "127.0.0.1", "169.254.1.1", "224.0.0.251", "255.255.255.255",
                             "0.1.2.3", "::1", "fd12::1", "fe80::1", "ff02::1", "::"}) {
    EXPECT_TRUE(m.match(asio::ip::make_address(inside))) << inside;
  }
  for (const char* outside : {"1.1.1.1", "172.32.0.1", "100.128.0.1", "8.8.8.8", "198.51.100.1",
                              "203.0.113.1", "2001:db8::1", "2a00:1450::1"}) {
    EXPECT_FALSE(m.match(asio::ip::make_address(outside))) << outside;
  }
}

}  // namespace
}  // namespace kestrune::geodata
