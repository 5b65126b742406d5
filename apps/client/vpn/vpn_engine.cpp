/*
 * Gives engines that don't override the trace an empty answer.
 */
#include "vpn/vpn_engine.h"

namespace kestrune {

QCoro::Task<std::optional<QString>> VpnEngine::traceThroughTunnel() { co_return std::nullopt; }

}  // namespace kestrune
