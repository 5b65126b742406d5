#pragma once

#include <string>

#include "core/common/result.h"

namespace kestrune::tunnel {

// A copy of a TUN descriptor handed in from outside; -1 for none (platform code).
Result<int> duplicateDescriptor(int descriptor);
void closeDescriptor(int descriptor);
// Whether a network interface of this name exists.
bool adapterPresent(const std::string& name);

}  // namespace kestrune::tunnel
