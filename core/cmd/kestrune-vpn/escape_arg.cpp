// Windows command-line quoting of one argument.
#include "core/cmd/kestrune-vpn/escape_arg.h"

namespace kestrune::vpn {

std::string EscapeArg(const std::string& arg) {
  if (arg.empty()) return "\"\"";
  bool needsQuotes = arg.find_first_of(" \t") != std::string::npos;
  if (!needsQuotes && arg.find('"') == std::string::npos) return arg;

  std::string out;
  if (needsQuotes) out += '"';
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Each backslash before a quote is doubled, and the quote itself escaped.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // Backslashes before the closing quote are doubled; elsewhere they stand as they are.
  out.append(needsQuotes ? backslashes * 2 : backslashes, '\\');
  if (needsQuotes) out += '"';
  return out;
}

}  // namespace kestrune::vpn
