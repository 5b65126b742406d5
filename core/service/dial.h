#pragma once

// Moved: the service program still includes this path; it goes once kestrune-vpn includes
// core/bridge/dial.h.
#include "core/bridge/dial.h"
