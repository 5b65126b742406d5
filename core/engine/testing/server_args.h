#pragma once

#include <array>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/common/result.h"

// The options of the tests' server programs: "--name value" (or "--flag") on the command line,
// and the same names as keys of a JSON object in "--config FILE"; the command line wins.
namespace kestrune::engine::testing {

struct ServerArgs {
  std::map<std::string, std::string> values;
  bool has(const std::string& name) const { return values.count(name) != 0; }
  std::string get(const std::string& name, const std::string& otherwise = "") const {
    auto it = values.find(name);
    return it == values.end() ? otherwise : it->second;
  }
};

// options: the names taking a value; flags: the names without one ("help" is always a flag).
inline Result<ServerArgs> parse_server_args(int argc, char** argv,
                                            const std::set<std::string>& options,
                                            const std::set<std::string>& flags) {
  ServerArgs args;
  std::string config;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) != 0) return Error("unexpected argument \"" + a + "\"");
    std::string name = a.substr(2);
    if (name == "help" || flags.count(name)) {
      args.values[name] = "1";
    } else if (name == "config" || options.count(name)) {
      if (i + 1 >= argc) return Error("--" + name + " needs a value");
      (name == "config" ? config : args.values[name]) = argv[++i];
    } else {
      return Error("unknown option --" + name);
    }
  }
  if (config.empty()) return args;
  std::ifstream in(config);
  if (!in) return Error("can't read " + config);
  auto file = nlohmann::json::parse(in, nullptr, false);
  if (!file.is_object()) return Error(config + ": not a JSON object");
  for (auto& [name, value] : file.items()) {
    if (!options.count(name) && !flags.count(name)) return Error(config + ": unknown key " + name);
    if (args.has(name)) continue;
    if (value.is_string()) {
      args.values[name] = value.get<std::string>();
    } else if (value.is_number_integer()) {
      args.values[name] = std::to_string(value.get<long long>());
    } else if (value.is_boolean()) {
      if (value.get<bool>()) args.values[name] = "1";
    } else {
      return Error(config + ": " + name + " must be a text, a number or true");
    }
  }
  return args;
}

// "ADDRESS:PORT", the address as digits ("[v6]" in brackets).
inline Result<asio::ip::tcp::endpoint> parse_endpoint(const std::string& text) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos) return Error("\"" + text + "\" isn't ADDRESS:PORT");
  std::string host = text.substr(0, colon);
  if (host.size() > 1 && host.front() == '[') host = host.substr(1, host.size() - 2);
  asio::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) return Error("\"" + text + "\" isn't ADDRESS:PORT");
  return asio::ip::tcp::endpoint(address, std::uint16_t(std::atoi(text.c_str() + colon + 1)));
}

// Where a server program accepts: --listen (an address as digits) and --port.
inline Result<asio::ip::tcp::endpoint> listen_endpoint(const ServerArgs& args) {
  asio::error_code ec;
  auto address = asio::ip::make_address(args.get("listen"), ec);
  if (ec) return Error("bad --listen");
  return asio::ip::tcp::endpoint(address, std::uint16_t(std::atoi(args.get("port").c_str())));
}

// REALITY shortIds: hex of up to 16 digits each, separated by commas ("" is the empty one).
inline Result<std::vector<std::array<std::uint8_t, 8>>> parse_short_ids(const std::string& text) {
  std::vector<std::array<std::uint8_t, 8>> out;
  for (std::size_t at = 0; at <= text.size();) {
    auto comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    std::string hex = text.substr(at, comma - at);
    if (hex.size() > 16 || hex.size() % 2) return Error("bad shortId \"" + hex + "\"");
    std::array<std::uint8_t, 8> id{};
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      std::string byte = hex.substr(i, 2);
      char* end = nullptr;
      long v = std::strtol(byte.c_str(), &end, 16);
      if (*end) return Error("bad shortId \"" + hex + "\"");
      id[i / 2] = std::uint8_t(v);
    }
    out.push_back(id);
    at = comma + 1;
  }
  return out;
}

}  // namespace kestrune::engine::testing
