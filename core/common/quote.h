#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// Quotes text the way the log and error formats' %q do: double quotes around it; \" \\ \n \t \r
// and other control bytes escaped; printable Unicode kept; bytes of invalid UTF-8 as \x..
std::string quote(std::string_view text);

// True when text is well-formed UTF-8.
bool valid_utf8(std::string_view text);

}  // namespace kestrune
