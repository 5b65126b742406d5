#pragma once

#include "core/engine/common/outbound.h"

// The proxy protocols' outbounds, for the engine's registry ("vless", "vmess", "trojan",
// "shadowsocks"). Each builds its transport chain from "streamSettings" at build time and fails
// with "config: ..." for anything the engine does not run.
namespace kestrune::engine::proxy {

Result<OutboundPtr> make_vless_outbound(const OutboundConfig& config, const OutboundEnv& env);
Result<OutboundPtr> make_vmess_outbound(const OutboundConfig& config, const OutboundEnv& env);
Result<OutboundPtr> make_trojan_outbound(const OutboundConfig& config, const OutboundEnv& env);
Result<OutboundPtr> make_shadowsocks_outbound(const OutboundConfig& config, const OutboundEnv& env);

}  // namespace kestrune::engine::proxy
