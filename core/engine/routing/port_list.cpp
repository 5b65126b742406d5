/*
 * Parses a port condition from JSON into inclusive ranges and tests ports against them. A number
 * from 0 to 65535 becomes a range of one port; text goes to parse_text, which splits it at commas
 * and fails as a whole on the first bad item. Ranges stay in input order and may overlap, so match
 * scans them one by one.
 */
#include "core/engine/routing/port_list.h"

#include <charconv>
#include <string>

#include "core/common/quote.h"

namespace kestrune::engine::routing {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool parse_port(std::string_view s, std::uint16_t& out) {
  s = trim(s);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole trimmed text must have been read, which refuses a minus sign, trailing letters and
  // an empty item. out is written only on success.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || value > 65535) return false;
  out = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

Result<PortList> PortList::parse_text(std::string_view text) {
  PortList list;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    std::string_view part =
        text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    std::uint16_t first = 0, last = 0;
    std::size_t dash = part.find('-');
    // Without a dash last copies first, so 53 becomes [53, 53]. Each side of a dash is trimmed on
    // its own, so "1000 - 2000" is accepted, while "20-10" fails at first <= last.
    bool good = dash == std::string_view::npos
                    ? parse_port(part, first) && (last = first, true)
                    : parse_port(part.substr(0, dash), first) &&
                          parse_port(part.substr(dash + 1), last) && first <= last;
    if (!good) return Error(quote(text) + " isn't a port list");
    list.ranges_.emplace_back(first, last);
    if (comma == std::string_view::npos) break;
    // After a final comma start equals the length of the text; substr allows that and gives an
    // empty part, which parse_port refuses.
    start = comma + 1;
  }
  return list;
}

Result<PortList> PortList::parse(const nlohmann::json& value) {
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
      value.get<std::int64_t>() <= 65535) {
    PortList list;
    auto p = static_cast<std::uint16_t>(value.get<std::int64_t>());
    list.ranges_.emplace_back(p, p);
    return list;
  }
  if (value.is_string()) return parse_text(value.get_ref<const std::string&>());
  return Error(quote(value.dump()) + " isn't a port list");
}

bool PortList::match(std::uint16_t port) const {
  for (const auto& [first, last] : ranges_) {
    if (port >= first && port <= last) return true;
  }
  return false;
}

}  // namespace kestrune::engine::routing
