/*
 * Finds the host name in the first bytes of a plain HTTP/1.x request. It works on whatever has
 * arrived so far and can be called again with more data, as it keeps no state. The method is
 * tested first to turn other protocols away early, then the header must be complete before its
 * lines are read.
 */
#include "core/engine/sniff/http.h"

#include <algorithm>

namespace kestrune::engine::sniff {
namespace {

constexpr std::string_view kMethods[] = {"GET",     "POST",    "HEAD",  "PUT",  "DELETE",
                                         "OPTIONS", "CONNECT", "PATCH", "TRACE"};
// Limits the wait for the blank line that ends the header. A header that is already complete isn't
// measured against it.
constexpr std::size_t kMaxHeader = 16 * 1024;

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

Outcome sniff_http(Bytes bytes) {
  std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The request line starts with a known method and a space.
  bool prefix_of_method = false;
  bool method = false;
  for (auto m : kMethods) {
    // Longer data must have a space right after the method. Shorter or equal data may still become
    // one: "GE", "GET" and no data at all ask for more.
    if (data.size() > m.size()) {
      if (data.substr(0, m.size()) == m && data[m.size()] == ' ') method = true;
    } else if (m.substr(0, data.size()) == data) {
      prefix_of_method = true;
    }
  }
  if (!method) return prefix_of_method ? Outcome::need_more() : Outcome::no_match();

  std::size_t end = data.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    return data.size() < kMaxHeader ? Outcome::need_more() : Outcome::no_match();
  }
  // Keeps the line break of the last header line, so every line in head ends in one and the
  // searches below always succeed.
  std::string_view head = data.substr(0, end + 2);
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  if (request_line.find(" HTTP/1.") == std::string_view::npos) return Outcome::no_match();
  for (std::size_t pos = line_end + 2; pos < head.size();) {
    std::size_t next = head.find("\r\n", pos);
    std::string_view line = head.substr(pos, next - pos);
    pos = next + 2;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !iequals(trim(line.substr(0, colon)), "host")) continue;
    std::string_view host = trim(line.substr(colon + 1));
    if (!host.empty() && host.front() == '[') return Outcome::no_match();  // an IPv6 literal
    // Drops the port: "a.example:8080" becomes "a.example".
    host = host.substr(0, host.find(':'));
    std::string name = routable_name(host);
    if (name.empty()) return Outcome::no_match();
    return Outcome::found(std::move(name), "http");
  }
  return Outcome::no_match();
}

}  // namespace kestrune::engine::sniff
