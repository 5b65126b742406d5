#pragma once

#include <QStringList>

#include "api/records.h"

namespace kestrune {

// The engine configuration for one server: a TUN inbound, the server as outbound "proxy"
// (first, so unmatched traffic goes through it), direct, block and DNS outbounds, and the
// routing rules. Keys stand in a fixed order.
Json buildXrayConfig(const AppServer& server, const QStringList& directRules,
                     const QStringList& blockRules);

}  // namespace kestrune
