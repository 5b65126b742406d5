// Private directories and files for the routing lists the engine reads.
#include "core/service/controller/list_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kestrune::service {
namespace {

// Twelve characters out of 36 give about 4.7e18 names, so a clash is unlikely;
// makePrivateDirectory still handles one.
std::string randomSuffix() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device rd;
  std::string s;
  for (int i = 0; i < 12; ++i) s.push_back(kDigits[rd() % 36]);
  return s;
}

}  // namespace

// Returns a directory this call has created itself, not one that was there before. The caller owns
// it and has to remove it.
Result<std::string> makePrivateDirectory(const std::string& root, std::string_view prefix) {
  namespace fs = std::filesystem;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path dir = fs::path(root) / (std::string(prefix) + randomSuffix());
    std::error_code ec;
    // False with no error means the directory already exists, and the loop tries another name; a
    // real error ends it at once.
    if (fs::create_directory(dir, ec)) {
      fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
      if (ec) {
        fs::remove(dir, ec);
        return Error("chmod " + dir.string() + ": " + ec.message());
      }
      return dir.string();
    }
    if (ec) return Error("mkdir " + dir.string() + ": " + ec.message());
  }
  return Error("mkdir " + root + ": no free name");
}

Result<void> writePrivateFile(const std::string& path, std::string_view bytes) {
#ifndef _WIN32
  // O_EXCL makes an existing file or symbolic link an error instead of writing through it, and the
  // mode applies from the moment of creation.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Error("open " + path + ": " + std::strerror(errno));
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return Error("write " + path + ": " + std::strerror(err));
    }
    // write may take less than asked: with 10 bytes left and 4 written, the next round offers the
    // remaining 6.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return Error("close " + path + ": " + std::strerror(errno));
  return ok();
#else
  // The directory is the service's own (LocalSystem); the file inherits its access list.
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  if (!out) return Error("open " + path + ": cannot create");
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked after close, which flushes the buffer and can be the first to fail.
  if (!out) return Error("write " + path + ": failed");
  return ok();
#endif
}

}  // namespace kestrune::service
