// Host name and IP literal forms that vetting admits and refuses.
#include "core/service/vetting/server_address.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

namespace kestrune::service::detail {
namespace {

// The reference for isHostName, the same expression as in its header.
const std::regex kHostPattern(
    R"(^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*\.?$)");

TEST(HostName, Table) {
  struct Case {
    std::string text;
    bool host;
  } cases[] = {
      {"example.com", true},
      {"example.com.", true},
      {"a", true},
      {"a-b.c-d", true},
      {"1.2.3.4", true},
      {"xn--80ak6aa92e.com", true},
      {"A.B.C", true},
      {std::string(300, 'a') + ".com", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a..", false},
      {"a..b", false},
      {".a", false},
      {"-a.com", false},
      {"a-.com", false},
      {"a.-b", false},
      {"a b.com", false},
      {"a_b.com", false},
      {"a.com\n", false},
      {"\na.com", false},
      {"caf\xc3\xa9.fr", false},
      {"a.com:443", false},
      {"[::1]", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isHostName(c.text), c.host) << c.text;
    // Checks the pattern against the same table, so the random test below compares with a proven
    // reference.
    EXPECT_EQ(std::regex_match(c.text, kHostPattern), c.host) << "pattern disagrees: " << c.text;
  }
}

// The hand-written matcher takes exactly what the pattern takes.
TEST(HostName, SameAsThePatternOnRandomText) {
  // Six characters that a host name may hold and four that it may not. With at most nine per text,
  // empty labels and hyphens at the edges come up often.
  const char alphabet[] = {'a', 'Z', '0', '9', '-', '.', ' ', '_', '\n', '\xc3'};
  // A fixed seed, so a failure can be repeated.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> length(0, 9), pick(0, sizeof(alphabet) - 1);
  for (int i = 0; i < 50000; ++i) {
    std::string text(length(random), ' ');
    for (char& c : text) c = alphabet[pick(random)];
    ASSERT_EQ(isHostName(text), std::regex_match(text, kHostPattern)) << '"' << text << '"';
  }
}

TEST(IPLiteral, Table) {
  struct Case {
    const char* text;
    bool literal;
  } cases[] = {
      {"1.2.3.4", true},
      {"255.255.255.255", true},
      {"0.0.0.0", true},
      {"::1", true},
      {"2001:DB8::1", true},
      {"2001:db8:0:0:0:0:0:1", true},
      {"::ffff:1.2.3.4", true},
      {"::", true},
      {"1.2.3", false},
      {"01.2.3.4", false},
      {"256.1.1.1", false},
      {"1.2.3.4:80", false},
      {"[::1]", false},
      {"fe80::1%eth0", false},
      {"fe80::1%1", false},
      {" 1.2.3.4", false},
      {"1.2.3.4.", false},
      {"example.com", false},
      {"", false},
      {"::g", false},
      {"0x01020304", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isIPLiteral(c.text), c.literal) << c.text;
}

}  // namespace
}  // namespace kestrune::service::detail
