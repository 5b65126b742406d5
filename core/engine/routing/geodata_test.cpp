/*
 * Tests the list readers against files built by the write functions and, for broken input, against
 * hand-made bytes. The cases cover merging by code, round trips, entries skipped undecoded, and
 * malformed or cut input. A reader's answer has two levels: the Result says whether the read
 * succeeded, and the optional inside says whether the code was there.
 */
#include "core/engine/routing/geodata.h"

#include <gtest/gtest.h>

#include "core/engine/routing/protobuf_wire.h"

namespace kestrune::engine::routing {
namespace {

// One domain of each kind, with none, one or two attributes. write_geosite omits the kind of the
// substring one, so reading it back also exercises the default.
GeoSite sample_site(std::string code) {
  return GeoSite{std::move(code),
                 {{DomainKind::subdomain, "ads.example", {"ads"}},
                  {DomainKind::full, "exact.example", {}},
                  {DomainKind::regex, "^x[0-9]\\.example$", {"ads", "cn"}},
                  {DomainKind::substring, "track", {}}}};
}

TEST(Geodata, SiteListRoundTripsAndConcatenatesIntoOneList) {
  std::string file =
      write_geosite(sample_site("CATEGORY-ADS")) +
      write_geosite(GeoSite{"OTHER", {{DomainKind::full, "o.example", {}}}}) +
      write_geosite(GeoSite{"category-ads", {{DomainKind::full, "more.example", {}}}});
  auto codes = read_codes(file);
  ASSERT_TRUE(codes);
  EXPECT_EQ(*codes, (std::vector<std::string>{"CATEGORY-ADS", "OTHER", "category-ads"}));

  auto site = read_geosite(file, "Category-Ads");
  ASSERT_TRUE(site);
  ASSERT_TRUE(*site);
  const auto& d = (*site)->domains;
  // Four domains come from the first entry and one from the third, whose code differs only in
  // case.
  ASSERT_EQ(d.size(), 5u);  // both entries with the code, in file order
  EXPECT_EQ(d[0].kind, DomainKind::subdomain);
  EXPECT_EQ(d[0].value, "ads.example");
  EXPECT_EQ(d[0].attributes, std::vector<std::string>{"ads"});
  EXPECT_EQ(d[2].kind, DomainKind::regex);
  EXPECT_EQ(d[2].attributes, (std::vector<std::string>{"ads", "cn"}));
  EXPECT_EQ(d[3].kind, DomainKind::substring);
  EXPECT_EQ(d[4].value, "more.example");

  auto none = read_geosite(file, "absent");
  // An absent code is a successful read with an empty optional, not an error.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(Geodata, IpListRoundTrips) {
  // The first address gives its length, 4, because the literal holds zero bytes and the string
  // would otherwise end at the first of them.
  GeoIp in{"RU",
           {{std::string("\x0a\x00\x00\x00", 4), 8},
            {std::string("\x20\x01\x0d\xb8" + std::string(12, '\0')), 32}},
           true};
  auto out = read_geoip(write_geoip(in) + write_geoip(GeoIp{"BY", {}, false}), "ru");
  ASSERT_TRUE(out);
  ASSERT_TRUE(*out);
  EXPECT_TRUE((*out)->reverse_match);
  ASSERT_EQ((*out)->cidrs.size(), 2u);
  EXPECT_EQ((*out)->cidrs[1].prefix, 32u);
  EXPECT_EQ((*out)->cidrs[1].ip.size(), 16u);
}

TEST(Geodata, OnlyTheNamedEntryIsDecoded) {
  // A broken domain inside another list does not matter to a reader that wants "GOOD".
  std::string broken_entry;
  // The entry's framing is sound, so its code can be read; only read_domain would refuse the type,
  // as 9 is above 3.
  wire::put_bytes(broken_entry, 1, "BAD");
  wire::put_bytes(broken_entry, 2, "\x08\x09");  // domain type 9
  std::string file;
  wire::put_bytes(file, 1, broken_entry);
  file += write_geosite(GeoSite{"GOOD", {{DomainKind::full, "good.example", {}}}});
  auto good = read_geosite(file, "good");
  ASSERT_TRUE(good);
  EXPECT_TRUE(*good);
  // The Result itself is false here: the code is found, and decoding its domain fails.
  EXPECT_FALSE(read_geosite(file, "bad"));
}

TEST(Geodata, HostileInputFailsCleanly) {
  const std::string valid = write_geosite(sample_site("X")) +
                            write_geoip(GeoIp{"X", {{std::string(4, '\1'), 24}}, false});
  // Every truncation either fails or reads a shorter list; none reads out of bounds.
  for (std::size_t n = 0; n < valid.size(); ++n) {
    auto v = std::string_view(valid).substr(0, n);
    (void)read_geosite(v, "x");
    (void)read_geoip(v, "x");
  }
  // The last case is well-formed protobuf; read_cidr refuses it since an empty address is neither
  // 4 nor 16 bytes.
  const std::string bad[] = {
      std::string("\x0a\xff\xff\xff\xff\x0f", 6),                           // length past the end
      std::string("\x0a\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01", 12),  // 11-byte varint
      std::string("\x0b\x01", 2),                                           // a group
      std::string("\x0a\x05\x0a\x01X\x12\x00", 7),  // CIDR without an address
  };
  for (const auto& b : bad) {
    EXPECT_FALSE(read_geoip(b, "x")) << testing::PrintToString(b);
  }
  // A /33 block in IPv4.
  std::string cidr;
  wire::put_bytes(cidr, 1, std::string(4, '\1'));
  // 33 passes the first limit of 128 and is refused after the walk, where a 4-byte address allows
  // only 32.
  wire::put_uint(cidr, 2, 33);
  std::string entry;
  wire::put_bytes(entry, 1, "X");
  wire::put_bytes(entry, 2, cidr);
  std::string file;
  wire::put_bytes(file, 1, entry);
  EXPECT_FALSE(read_geoip(file, "x"));
}

}  // namespace
}  // namespace kestrune::engine::routing
