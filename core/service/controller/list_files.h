#pragma once

#include <string>
#include <string_view>

#include "core/common/result.h"

namespace kestrune::service {

// Makes a new directory under root named prefix + a random suffix, readable by its owner only.
Result<std::string> makePrivateDirectory(const std::string& root, std::string_view prefix);

// Creates path (it must not exist yet) with permission bits 0600 and writes bytes into it.
Result<void> writePrivateFile(const std::string& path, std::string_view bytes);

}  // namespace kestrune::service
