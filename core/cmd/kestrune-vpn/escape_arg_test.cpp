/*
 * Runs a table of arguments through EscapeArg and compares the exact results, from paths that stay
 * unchanged to a quote after a backslash, where one backslash becomes three, and a quoted path
 * whose final backslash is doubled before the closing quote.
 */
#include "core/cmd/kestrune-vpn/escape_arg.h"

#include <gtest/gtest.h>

namespace kestrune::vpn {
namespace {

TEST(EscapeArgTest, QuotesAndEscapesByTheWindowsRules) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : {
           Case{R"(C:\Kestrune\kestrune-vpn.exe)", R"(C:\Kestrune\kestrune-vpn.exe)"},
           Case{R"(C:\Program Files\Kestrune\kestrune-vpn.exe)",
                R"("C:\Program Files\Kestrune\kestrune-vpn.exe")"},
           Case{"C:\\a\tb\\x.exe", "\"C:\\a\tb\\x.exe\""},
           Case{"", R"("")"},
           Case{R"(C:\dir with space\)", R"("C:\dir with space\\")"},
           Case{R"(a"b)", R"(a\"b)"},
           Case{R"(a\"b c)", R"("a\\\"b c")"},
           Case{R"(a\\b)", R"(a\\b)"},
       }) {
    EXPECT_EQ(EscapeArg(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace kestrune::vpn
