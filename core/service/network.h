#pragma once

// Moved: the service program still includes this path; it goes once kestrune-vpn includes
// core/service/network/network.h.
#include "core/service/network/network.h"
