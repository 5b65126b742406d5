// kestrune-geodata DATA_DIR OUT_DIR LIST...
// Builds one routing-list file per LIST ("geosite:NAME" → geosite-NAME.dat, "geoip:CODE" →
// geoip-CODE.dat; "geoip:private" is the private and special ranges).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/geodata/compiler.h"

namespace fs = std::filesystem;

namespace {

// Writes beside the target and then renames. Within one directory a POSIX rename replaces the
// target in one step, so a reader finds either the old file or the new one, not a part of it.
bool write_atomically(const fs::path& path, const std::string& data) {
  fs::path tmp = path;
  tmp += ".tmp";
  {
    // The inner scope closes the stream before the rename. A failed open or write leaves the
    // stream in a failed state, so the one check after flush() covers them all.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: kestrune-geodata DATA_DIR OUT_DIR geosite:NAME|geoip:CODE...\n");
    return 2;
  }
  // One compiler serves all arguments, so the domain lists are parsed once however many are asked
  // for.
  kestrune::geodata::Compiler compiler(argv[1]);
  fs::path out_dir = argv[2];
  std::error_code ec;
  fs::create_directories(out_dir, ec);
  if (ec) {
    std::fprintf(stderr, "kestrune-geodata: %s: %s\n", out_dir.c_str(), ec.message().c_str());
    return 1;
  }
  // The first failure ends the run; files written for earlier arguments stay.
  for (int i = 3; i < argc; ++i) {
    std::string list = argv[i];
    std::string data;
    std::string kind = list.substr(0, list.find(':'));
    // An argument without a colon, such as "geosite", gives an empty name, which site() and ip()
    // refuse.
    std::string name = list.find(':') == std::string::npos ? "" : list.substr(list.find(':') + 1);
    std::size_t entries = 0;
    if (kind == "geosite") {
      auto site = compiler.site(name);
      if (!site) {
        std::fprintf(stderr, "kestrune-geodata: %s\n", site.error().text().c_str());
        return 1;
      }
      entries = site->domains.size();
      data = kestrune::engine::routing::write_geosite(*site);
    } else if (kind == "geoip") {
      auto ip = compiler.ip(name);
      if (!ip) {
        std::fprintf(stderr, "kestrune-geodata: %s\n", ip.error().text().c_str());
        return 1;
      }
      entries = ip->cidrs.size();
      data = kestrune::engine::routing::write_geoip(*ip);
    } else {
      std::fprintf(stderr, "kestrune-geodata: %s isn't geosite:NAME or geoip:CODE\n", list.c_str());
      return 2;
    }
    // The name has passed the check in site() or ip(), so it holds no slash and the file lands
    // directly in out_dir.
    fs::path file = out_dir / (kind + "-" + name + ".dat");
    if (!write_atomically(file, data)) {
      std::fprintf(stderr, "kestrune-geodata: %s can't be written\n", file.c_str());
      return 1;
    }
    std::printf("%s: %zu entries, %zu bytes\n", file.filename().c_str(), entries, data.size());
  }
  return 0;
}
