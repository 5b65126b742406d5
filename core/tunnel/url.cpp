// http and https URLs as the probe uses them: parsing and resolving redirects.
#include "core/tunnel/url.h"

#include <algorithm>
#include <cctype>

namespace kestrune::tunnel {
namespace {

// Anything but exactly "https" gets 80, so ParseUrl lowercases and checks the scheme before it
// asks.
std::uint16_t defaultPort(const std::string& scheme) { return scheme == "https" ? 443 : 80; }

}  // namespace

// ParseUrl leaves a colon in host only if the host was bracketed, so the brackets go back on here
// to keep the port apart: "::1" with https and port 8443 gives "[::1]:8443".
std::string Url::Authority() const {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port != defaultPort(scheme)) h += ":" + std::to_string(port);
  return h;
}

std::string Url::ToString() const { return scheme + "://" + Authority() + target; }

Result<Url> ParseUrl(const std::string& text) {
  Url u;
  auto colon = text.find("://");
  if (colon == std::string::npos) return Error("url " + text + ": no scheme");
  u.scheme = text.substr(0, colon);
  std::transform(u.scheme.begin(), u.scheme.end(), u.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (u.scheme != "http" && u.scheme != "https") {
    return Error("url " + text + ": unsupported scheme " + u.scheme);
  }
  std::string rest = text.substr(colon + 3);
  auto slash = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, slash);
  u.target = slash == std::string::npos ? "/" : rest.substr(slash);
  // The fragment goes before the empty check, so that "#top" alone ends up as "/".
  if (auto hash = u.target.find('#'); hash != std::string::npos) u.target.resize(hash);
  if (u.target.empty() || u.target[0] == '?') u.target = "/" + u.target;
  if (authority.find('@') != std::string::npos) return Error("url " + text + ": user info");
  std::string portText;
  if (!authority.empty() && authority[0] == '[') {
    auto end = authority.find(']');
    if (end == std::string::npos) return Error("url " + text + ": bad host");
    u.host = authority.substr(1, end - 1);
    if (end + 1 < authority.size()) {
      if (authority[end + 1] != ':') return Error("url " + text + ": bad host");
      portText = authority.substr(end + 2);
    }
  } else {
    auto c = authority.find(':');
    u.host = authority.substr(0, c);
    if (c != std::string::npos) portText = authority.substr(c + 1);
  }
  if (u.host.empty()) return Error("url " + text + ": no host");
  u.port = defaultPort(u.scheme);
  if (!portText.empty()) {
    // At most five digits keeps std::stoi from throwing; 99999 gets through here and fails the
    // range check.
    if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c));
        })) {
      return Error("url " + text + ": bad port");
    }
    int p = std::stoi(portText);
    if (p <= 0 || p > 65535) return Error("url " + text + ": bad port");
    u.port = static_cast<std::uint16_t>(p);
  }
  return u;
}

Result<Url> ResolveLocation(const Url& base, const std::string& location) {
  if (location.find("://") != std::string::npos) return ParseUrl(location);
  // Must come before the test for a single leading slash, which "//host/path" would also pass.
  if (location.rfind("//", 0) == 0) return ParseUrl(base.scheme + ":" + location);
  Url u = base;
  if (!location.empty() && location[0] == '/') {
    u.target = location;
  } else {
    // The query is cut first, so a slash inside it is not taken for a directory: "/a/b?x=/c" with
    // "d" gives "/a/d".
    std::string dir = base.target.substr(0, base.target.find('?'));
    dir = dir.substr(0, dir.rfind('/') + 1);
    u.target = dir + location;
  }
  return u;
}

}  // namespace kestrune::tunnel
