#pragma once

#include "core/engine/sniff/sniff.h"

namespace kestrune::engine::sniff {

// The server name of a TLS ClientHello at the start of a stream (records, possibly several
// carrying one ClientHello).
Outcome sniff_tls(Bytes data);

// The server name of a complete ClientHello message body (after the 4-byte handshake header),
// as QUIC carries it. need_more never comes from here: the caller has the whole message.
Outcome client_hello_name(Bytes body);

}  // namespace kestrune::engine::sniff
