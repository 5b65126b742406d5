/*
 * Feeds texts to the reader and checks the re-encoded tree, the error text or the flag for
 * trailing content. The round trips go through parse and then encode, so they depend on the
 * encoder as well. Other tests cover refused input, nesting depth and a locale whose decimal point
 * is a comma.
 */
#include "core/common/json/parse.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "core/common/json/encode.h"

namespace kestrune::json {
namespace {

// A failed parse comes back as "error: " and the reason, so a mismatch shows why.
std::string round_trip(std::string_view text) {
  auto v = parse(text);
  if (!v) return "error: " + v.error().text();
  return encode(*v);
}

// The long integers cross the ends of the 64-bit types: 18446744073709551615 fits an unsigned one,
// 18446744073709551616 does not and reaches TreeBuilder as a float event, whose text is kept.
TEST(Parse, RoundTripKeepsNumbersAndText) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-123456789012345678901234567890", "-123456789012345678901234567890"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "18446744073709551616"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9223372036854775809"},
      {"-0", "-0"},
      {"0", "0"},
      {"[-0, 0, -0.0]", "[-0,0,-0.0]"},
      {"1e400", "1e400"},
      {"-1E-400", "-1E-400"},
      {"1.50", "1.50"},
      {"1.0e2", "1.0e2"},
      {"0.1", "0.1"},
      {"1E+2", "1E+2"},
      {std::string(300, '9'), std::string(300, '9')},
      {R"("caf\u00e9 \ud83d\ude00")", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
      {R"("\u0000\u001f\/\"\\\b\f\n\r\t")", R"("\u0000\u001f/\"\\\b\f\n\r\t")"},
      {" { \"b\" : 1 , \"a\" : [ true , false , null ] } ", R"({"a":[true,false,null],"b":1})"},
      {R"({"k":1,"k":2})", R"({"k":2})"},
      {"{}", "{}"},
      {"[]", "[]"},
      {"\"\"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip(c.in), c.want) << c.in;
}

// Besides broken syntax this holds a raw control byte, invalid UTF-8 and a lone surrogate escape.
TEST(Parse, RefusesWhatIsNotJson) {
  const char* cases[] = {
      "",
      "  ",
      "{",
      "{\"a\"}",
      "{\"a\":}",
      "[1,]",
      "{'a':1}",
      "01",
      "1.",
      "+1",
      "NaN",
      "nul",
      "\"\x01\"",
      "\"\xff\"",
      "\"\xed\xa0\x80\"",
      "\"\\ud800\"",
      "/*c*/{}",
      "{\"a\":1,}",
  };
  for (const char* text : cases) EXPECT_FALSE(parse(text).ok()) << text;
}

// The string is never closed, so the reader fails while its last token holds the value; describe
// cuts that echo and the exception tag but keeps the position.
TEST(Parse, ErrorsDoNotEchoTheText) {
  auto v = parse(R"({"password": "hunter2)");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().text().find("hunter2"), std::string::npos) << v.error().text();
  EXPECT_EQ(v.error().text().find("json.exception"), std::string::npos) << v.error().text();
  EXPECT_NE(v.error().text().find("line 1"), std::string::npos) << v.error().text();
}

TEST(Parse, MagnitudeBeyondTheReaderIsAnError) {
  auto v = parse("1e5000");
  ASSERT_FALSE(v);
  EXPECT_NE(v.error().text().find("number overflow"), std::string::npos) << v.error().text();
  EXPECT_TRUE(parse("1e-5000").ok());  // tiny values only round to zero in the reader
}

// parse_first accepts all these texts and only sets more; parse turns that flag into an error. The
// NUL case needs its explicit length of 3 to keep the last byte.
TEST(Parse, WhatFollowsTheFirstValue) {
  struct Case {
    std::string in;
    bool more;
  } cases[] = {
      {"{} ", false},  {"{}\n\t\r ", false}, {"{}{}", true},
      {"{} x", true},  {"{}}", true},        {"null 1", true},
      {"5 6", true},   {"5x", true},         {std::string("{}\0", 3), true},
      {"[1] [", true}, {"{}\"", true},
  };
  for (const auto& c : cases) {
    auto first = parse_first(c.in);
    ASSERT_TRUE(first) << c.in << ": " << first.error().text();
    EXPECT_EQ(first->more, c.more) << c.in;
    auto whole = parse(c.in);
    if (c.more) {
      ASSERT_FALSE(whole) << c.in;
      EXPECT_EQ(whole.error().text(), "more than one JSON value");
    } else {
      EXPECT_TRUE(whole) << c.in;
    }
  }
}

TEST(Parse, DepthIsLimited) {
  auto nested = [](std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  EXPECT_TRUE(parse(nested(kMaxDepth, '[', ']')).ok());
  auto deep = parse(nested(kMaxDepth + 1, '[', ']'));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(), "nesting deeper than 256 levels");

  std::string objects;
  // i runs up to and including kMaxDepth, so 257 objects are opened, one over the limit.
  for (std::size_t i = 0; i <= kMaxDepth; ++i) objects += "{\"a\":";
  objects += "1" + std::string(kMaxDepth + 1, '}');
  EXPECT_FALSE(parse(objects).ok());

  // A hostile depth fails fast and without exhausting the stack.
  EXPECT_FALSE(parse(std::string(1 << 20, '[')).ok());
}

// Under such a locale the reader hands over 1,50 for 1.50; TreeBuilder::number_float turns the
// comma back into a point.
TEST(Parse, NumberTextIsKeptUnderACommaLocale) {
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
  const char* set = nullptr;
  for (const char* name : names) {
    if ((set = std::setlocale(LC_NUMERIC, name)) != nullptr) break;
  }
  if (set == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
  std::string got = round_trip("[1.50,2e3,-0.25E-1]");
  // The locale is process-wide, so it goes back to "C" before the result is checked and other
  // tests run.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(got, "[1.50,2e3,-0.25E-1]");
}

}  // namespace
}  // namespace kestrune::json
