#pragma once

// Moved: the service program still includes this path; it goes once kestrune-vpn includes
// core/service/server/server.h.
#include "core/service/server/server.h"
