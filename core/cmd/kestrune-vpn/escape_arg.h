#pragma once

#include <string>

namespace kestrune::vpn {

// Escapes one argument by the Windows command-line rules, so that the C runtime's parser gives
// it back unchanged: quoted when empty or holding a blank or a tab, backslashes doubled where
// they precede a quote (or the closing quote), and quotes escaped.
std::string EscapeArg(const std::string& arg);

}  // namespace kestrune::vpn
