#pragma once

// Moved: the service program still includes this path; it goes once kestrune-vpn includes
// core/service/controller/controller.h.
#include "core/service/controller/controller.h"
