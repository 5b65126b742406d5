#pragma once

// Moved: the service program still includes this path; it goes once kestrune-vpn includes
// core/service/protocol/transport.h.
#include "core/service/protocol/transport.h"
