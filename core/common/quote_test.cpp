/*
 * Checks quoting against the exact expected output, and the UTF-8 check against a surrogate and a
 * truncated sequence.
 */
#include "core/common/quote.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(Quote, EscapesLikeTheLogFormat) {
  struct Case {
    // A std::string input can carry a NUL byte when built with a length; a plain C string would
    // end there.
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"eth0", R"("eth0")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nnext\ttab\r", R"("line\nnext\ttab\r")"},
      {std::string("\x01\x7f", 2), R"("\x01\x7f")"},
      {std::string("nul\0", 4), R"("nul\x00")"},
      {"Пример ճ", "\"Пример ճ\""},
      {"\xff\xfe", R"("\xff\xfe")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},  // over-long encoding is invalid
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

TEST(Quote, ValidUtf8) {
  EXPECT_TRUE(valid_utf8("héllo"));
  EXPECT_FALSE(valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(valid_utf8("\xe2\x82"));      // cut short
}

}  // namespace
}  // namespace kestrune
