#pragma once

#include <string>
#include <string_view>

#include "core/common/result.h"

namespace kestrune::service {

// Decodes standard base64 (the "+/" alphabet, padded with "=") as the control protocol carries
// routing lists. Carriage returns and line feeds are skipped.
Result<std::string> decodeBase64(std::string_view text);

// The standard padded form of bytes.
std::string EncodeBase64(std::string_view bytes);

}  // namespace kestrune::service
