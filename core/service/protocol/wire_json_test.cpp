// The in-place JSON reader against well-formed and broken text.
#include "core/service/protocol/wire_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kestrune::service::json_text {
namespace {

// Runs the reader over whole texts and single tokens. accepts joins skipValue with atEnd, since
// skipValue stops after one value and would pass "{}{}" by itself. The texts are judged by
// nlohmann::json as a reference, while the tests of strings and integers compare with fixed
// results.
bool accepts(std::string_view text) {
  Reader r(text);
  return r.skipValue() && r.atEnd();
}

// The reader must agree with a conforming parser on what is JSON.
TEST(JsonReader, AgreesWithAConformingParser) {
  for (const char* text : {
           R"({})",
           R"([])",
           R"({"a":[1,-0,0.5,1e5,-2E-3,true,false,null,"x"]})",
           R"( {"a" : { "b" : [ [ ] , { } ] } } )",
           R"("\u00e9\ud83d\ude00\n\/")",
           "\"\xc3\xa9\"",
           "\"\xf0\x9f\x98\x80\"",
           R"(123)",
           R"(-1.5e+10)",
           "\t[1]\r\n",
           // and what is not
           "",
           " ",
           R"({)",
           R"({"a"})",
           R"({"a":})",
           R"({"a":1,})",
           R"([1,])",
           R"([1 2])",
           R"({1:2})",
           R"(01)",
           R"(1.)",
           R"(.5)",
           R"(-)",
           R"(1e)",
           R"(+1)",
           R"(tru)",
           R"(nul)",
           R"("\x")",
           R"("\u12")",
           R"("\ud800")",
           R"("\udc00")",
           R"("\ud800\u0041")",
           "\"a\x01\"",
           "\"\xc0\xaf\"",
           "\"\xed\xa0\x80\"",
           "\"\xf4\x90\x80\x80\"",
           "\"\xe2\x82\"",
           "\"\x80\"",
           R"("abc)",
           R"({}{})",
           R"([]])",
           R"({"a":1}x)",
           "\xef\xbb\xbf{}",
           R"(NaN)",
           R"([1,,2])",
           R"({"a":1 "b":2})",
       }) {
    // nlohmann::json skips a leading byte order mark and this reader refuses it, so that case is
    // taken out of the reference's answer.
    bool want =
        nlohmann::json::accept(text) && std::string_view(text).substr(0, 3) != "\xef\xbb\xbf";
    EXPECT_EQ(accepts(text), want) << text;
  }
}

TEST(JsonReader, DeepNestingNeedsNoStack) {
  // About a million levels, enough to exhaust a usual thread stack if each level cost a call.
  std::string deep = std::string(1 << 20, '[') + std::string(1 << 20, ']');
  EXPECT_TRUE(accepts(deep));
  // With one opening bracket fewer, the value ends one byte early and atEnd finds the last "]".
  EXPECT_FALSE(accepts(deep.substr(1)));
}

TEST(JsonReader, GivesStringsRawAndUnescaped) {
  // Two strings with just a space between them are not one JSON text, but string reads a single
  // token and skips the white space before it.
  Reader r(R"("plain" "a\"b\\c\u00e9\ud83d\ude00\t")");
  std::string_view raw;
  bool escaped;
  ASSERT_TRUE(r.string(raw, escaped));
  EXPECT_EQ(raw, "plain");
  EXPECT_FALSE(escaped);
  ASSERT_TRUE(r.string(raw, escaped));
  EXPECT_TRUE(escaped);
  EXPECT_EQ(Reader::unescape(raw), "a\"b\\c\xc3\xa9\xf0\x9f\x98\x80\t");
}

// The limits are tried on both sides: 2^63 fits with a minus sign and fails without one. 1.0 and
// 1e2 are whole numbers in value, yet are refused for how they are written.
TEST(JsonReader, ReadsIntegersInRangeOnly) {
  struct Case {
    const char* text;
    bool ok;
    std::int64_t value;
  };
  for (const Case& c :
       {Case{"7", true, 7}, Case{"-0", true, 0}, Case{"9223372036854775807", true, INT64_MAX},
        Case{"-9223372036854775808", true, INT64_MIN}, Case{"9223372036854775808", false, 0},
        Case{"1.0", false, 0}, Case{"1e2", false, 0}, Case{"\"1\"", false, 0}}) {
    Reader r(c.text);
    // None of the expected values is -1, so a success that forgot to set v would show.
    std::int64_t v = -1;
    EXPECT_EQ(r.integer(v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

}  // namespace
}  // namespace kestrune::service::json_text
