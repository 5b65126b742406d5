/*
 * Compares the output of encode with exact text: first for single strings, valid and broken UTF-8
 * among them, then for a nested tree that mixes every kind of value.
 */
#include "core/common/json/encode.h"

#include <gtest/gtest.h>

namespace kestrune::json {
namespace {

TEST(Encode, StringsAreEscapedAsJsonRequires) {
  struct Case {
    // A std::string rather than a char pointer, so the case with a NUL byte keeps its full length
    // of 4.
    std::string in, want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"Пример ճ \xf0\x9f\x98\x80", "\"Пример ճ \xf0\x9f\x98\x80\""},
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},            // over-long
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // surrogate
      {"\xe2\x82", R"("\ufffd\ufffd")"},            // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(encode(Value(c.in)), c.want) << c.in;
}

TEST(Encode, CompactWithSortedKeys) {
  Value v = Object{
      {"b", Value(Array{Number::of(1), *Number::from_text("1.0e2"), Value(), Value(false)})},
      {"a", Value(Object{{"z", Value("")}, {"\xc3\xa9", Value(true)}, {"Z", Value(Object{})}})},
  };
  // Order is by byte value: Z is 0x5A, z is 0x7A and é begins with 0xC3.
  EXPECT_EQ(encode(v),
            "{\"a\":{\"Z\":{},\"z\":\"\",\"\xc3\xa9\":true},\"b\":[1,1.0e2,null,false]}");
}

}  // namespace
}  // namespace kestrune::json
