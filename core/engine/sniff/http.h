#pragma once

#include "core/engine/sniff/sniff.h"

namespace kestrune::engine::sniff {

// The Host header of an HTTP/1.x request.
Outcome sniff_http(Bytes data);

}  // namespace kestrune::engine::sniff
