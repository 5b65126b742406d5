// Telling host names and IP literals apart in server addresses.
#include "core/service/vetting/server_address.h"

#include <asio/ip/address.hpp>
#include <string>

namespace kestrune::service::detail {
namespace {

bool isAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isLabel(std::string_view label) {
  if (label.empty() || !isAlnum(label.front()) || !isAlnum(label.back())) return false;
  for (char c : label) {
    if (!isAlnum(c) && c != '-') return false;
  }
  return true;
}

}  // namespace

bool isHostName(std::string_view text) {
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  if (text.empty()) return false;
  while (true) {
    auto dot = text.find('.');
    if (!isLabel(text.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

bool isIPLiteral(std::string_view text) {
  // Only the characters of the two text forms: no zone, no brackets, no blanks. This also keeps
  // the Windows parser, which takes ports and other extras, to the strict forms.
  if (text.empty()) return false;
  for (char c : text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != ':' && c != '.') return false;
  }
  asio::error_code ec;
  const asio::ip::address address = asio::ip::make_address(std::string(text), ec);
  if (ec) return false;
  // An IPv4 address only in its one dotted-decimal form ("1.2.3.4", not "01.2.3.4").
  return address.is_v6() || address.to_v4().to_string() == text;
}

}  // namespace kestrune::service::detail
