#pragma once

// Moved: the service program still includes this path; it goes once kestrune-vpn includes
// core/service/protocol/transport_windows.h.
#include "core/service/protocol/transport_windows.h"
