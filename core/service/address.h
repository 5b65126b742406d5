#pragma once

// Moved: the service program still includes this path; it goes once kestrune-vpn includes
// core/service/protocol/address.h.
#include "core/service/protocol/address.h"
