/*
 * Picks the sniffers to run by network and by what the configuration enables. TCP data goes to
 * TLS, then HTTP, and the first name found wins; a UDP datagram goes to QUIC alone.
 */
#include "core/engine/sniff/stream_sniffer.h"

#include "core/engine/sniff/http.h"
#include "core/engine/sniff/quic.h"
#include "core/engine/sniff/tls.h"

namespace kestrune::engine::sniff {

Protocols Protocols::from(const std::vector<std::string>& destOverride) {
  Protocols p;
  for (const auto& name : destOverride) {
    if (name == "http") p.http = true;
    if (name == "tls") p.tls = true;
    if (name == "quic") p.quic = true;
  }
  return p;
}

Outcome sniff_stream(Bytes data, const Protocols& enabled) {
  bool more = false;
  if (enabled.tls) {
    Outcome o = sniff_tls(data);
    if (o.status == Status::found) return o;
    // Remembered rather than returned, so that HTTP still gets its turn on the same bytes.
    more |= o.status == Status::need_more;
  }
  if (enabled.http) {
    Outcome o = sniff_http(data);
    if (o.status == Status::found) return o;
    more |= o.status == Status::need_more;
  }
  return more ? Outcome::need_more() : Outcome::no_match();
}

Outcome sniff_first(Network network, Bytes data, const Protocols& enabled) {
  if (network == Network::tcp) return sniff_stream(data, enabled);
  if (!enabled.quic) return Outcome::no_match();
  Bytes one[] = {data};
  return sniff_quic(one);
}

}  // namespace kestrune::engine::sniff
