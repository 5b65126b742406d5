// Request lines as a client may send them: decoding must neither crash nor hang, must agree
// with a conforming JSON parser on what is a JSON object, and must read "start" parameters as
// that parser's tree says.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/service/protocol/wire.h"
#include "core/service/protocol/wire_base64.h"

using kestrune::service::DecodeRequest;
using kestrune::service::DecodeStartRequest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto request = DecodeRequest(line);

  bool bom = line.substr(0, 3) == "\xef\xbb\xbf";
  nlohmann::json tree = nlohmann::json::parse(line, nullptr, false);
  bool isObject = !bom && !tree.is_discarded() && tree.is_object();
  if (request && !isObject) std::abort();
  if (!request) return 0;

  // The same fields as the tree gives.
  auto method = tree.find("method");
  if (method == tree.end() || !method->is_string() || method->get<std::string>() != request->Method)
    std::abort();
  if (request->HasParams != tree.contains("params")) std::abort();

  auto start = DecodeStartRequest(line);
  if (!tree.contains("params")) {
    if (start) std::abort();
    return 0;
  }
  const nlohmann::json& params = tree["params"];
  if (params.is_null()) {
    if (!start || !start->Config.empty()) std::abort();
    return 0;
  }
  if (!params.is_object()) {
    if (start) std::abort();
    return 0;
  }
  auto text = [&](const char* key, std::string& out) {
    auto it = params.find(key);
    if (it == params.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  std::string config, name, geoip, geosite;
  bool ok = text("config", config) && text("name", name) && text("session", name) &&
            text("geoip", geoip) && text("geosite", geosite);
  if (!ok) {
    if (start) std::abort();
    return 0;
  }
  auto ip = kestrune::service::decodeBase64(geoip);
  auto site = kestrune::service::decodeBase64(geosite);
  if (bool(start) != (ip.ok() && site.ok())) std::abort();
  if (start && (start->Config != config || start->GeoIP != *ip || start->GeoSite != *site))
    std::abort();
  return 0;
}
