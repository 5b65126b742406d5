#pragma once

#include <string>

#include "core/common/result.h"

namespace kestrune::tunnel {

// A copy of a TUN descriptor handed in from outside; -1 for none (platform code).
Result<int> DuplicateDescriptor(int descriptor);
void CloseDescriptor(int descriptor);
// Whether a network interface of this name exists.
bool AdapterPresent(const std::string& name);

}  // namespace kestrune::tunnel
