/*
 * Checks the message code from both sides: what the builders write must parse back to the same
 * values, and malformed input must give an error. The malformed messages are put together byte by
 * byte, since the builders would not produce them.
 */
#include "core/engine/dns/message.h"

#include <gtest/gtest.h>

namespace kestrune::engine::dns {
namespace {

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(DnsMessage, QueryAndResponseRoundTrip) {
  std::string q = build_query(0x1234, "Example.COM.", kAaaa);
  auto query = parse(bytes(q));
  ASSERT_TRUE(query) << query.error().text();
  EXPECT_EQ(query->id, 0x1234);
  EXPECT_FALSE(query->is_response());
  EXPECT_TRUE(query->recursion_desired());
  ASSERT_EQ(query->questions.size(), 1u);
  // The final dot is gone but the case is kept.
  EXPECT_EQ(query->questions[0].name, "Example.COM");
  EXPECT_EQ(query->questions[0].type, kAaaa);

  Record r{"", kAaaa, kClassIn, 300, std::string(16, '\x01')};
  // Two records, because the second is read correctly only if the cursor resumed right behind the
  // first one's name pointer.
  std::string a = build_response(*query, kNoError, {r, r});
  auto response = parse(bytes(a));
  ASSERT_TRUE(response) << response.error().text();
  EXPECT_TRUE(response->is_response());
  EXPECT_EQ(response->id, 0x1234);
  EXPECT_EQ(response->rcode(), kNoError);
  EXPECT_EQ(response->questions[0].name, "Example.COM");  // the question as asked
  ASSERT_EQ(response->answers.size(), 2u);
  EXPECT_EQ(response->answers[1].name, "Example.COM");  // through the compression pointer
  EXPECT_EQ(response->answers[1].ttl, 300u);
  EXPECT_EQ(response->answers[1].data, r.data);
  EXPECT_EQ(parse(bytes(build_response(*query, kNxDomain, {})))->rcode(), kNxDomain);
}

TEST(DnsMessage, HostileMessagesFailCleanly) {
  std::string good = build_query(1, "a.example", kA);
  // Tries each proper prefix, from empty to one byte short, so a cut inside any field must be
  // noticed.
  for (std::size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(parse(bytes(good.substr(0, n)))) << n;
  }
  // Puts the name at offset 12, behind a header that announces one question, which is why c0 0c
  // below points to itself. The explicit lengths keep the zero bytes.
  auto with_name = [](std::string name) {
    std::string m("\0\1\0\0\0\1\0\0\0\0\0\0", 12);
    return m + name + std::string("\0\1\0\1", 4);
  };
  const std::string bad[] = {
      with_name(std::string("\xc0\x0c", 2)),  // a pointer to itself
      with_name(std::string("\xc0\x20", 2)),  // a pointer forwards
      with_name(std::string("\x40", 1) + std::string(64, 'a') +
                std::string(1, '\0')),  // 64-byte label
      with_name([] {                    // a name longer than 255 bytes
        std::string n;
        // Each label takes 64 bytes, so the fourth brings the name to 256 and over the limit.
        for (int i = 0; i < 5; ++i) n += std::string(1, '\x3f') + std::string(63, 'a');
        return n + std::string(1, '\0');
      }()),
      std::string("\0\1\0\0\xff\xff\0\0\0\0\0\0", 12),  // 65535 questions in 12 bytes
  };
  for (const auto& m : bad) EXPECT_FALSE(parse(bytes(m)));
}

}  // namespace
}  // namespace kestrune::engine::dns
