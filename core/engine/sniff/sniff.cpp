/*
 * Normalizes a server name for routing in one pass, lower-casing it and rejecting what cannot be a
 * domain.
 */
#include "core/engine/sniff/sniff.h"

#include <asio/ip/address.hpp>

namespace kestrune::engine::sniff {

std::string routable_name(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name.size() > 253 || name.front() == '.') return {};
  std::string out;
  out.reserve(name.size());
  bool all_digits_and_dots = true;
  char prev = 0;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    // Two dots in a row would mean an empty label. A ':' fails ok, which also rules out IPv6
    // literals.
    if (!ok || (c == '.' && prev == '.')) return {};
    if (!((c >= '0' && c <= '9') || c == '.')) all_digits_and_dots = false;
    out.push_back(c);
    prev = c;
  }
  if (all_digits_and_dots) return {};  // an IPv4 literal, or no name at all
  return out;
}

}  // namespace kestrune::engine::sniff
