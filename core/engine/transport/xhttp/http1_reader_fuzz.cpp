// The XHTTP response reader on arbitrary bytes: the head, the framing it names, and chunked
// bodies fed in pieces of every size the input chooses.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/engine/transport/xhttp/http1_reader.h"

using namespace kestrune::engine::transport;

// Runs the decoder with the caller's alternation: framing is skipped, then up to data_left() body
// bytes are taken. A head that fails or is incomplete leaves at on 0, so the whole input goes to
// the decoder.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Ranges from 1 to 64, so at advances on each pass; a first byte of 130 gives 1 + 2 = 3.
  std::size_t step = 1 + data[0] % 64;
  std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  HttpHead head;
  auto n = parse_response_head(in, head);
  std::size_t at = 0;
  if (n && *n > 0) {
    (void)head.find("content-length");
    auto framing = body_framing(head, "GET");
    if (!framing || framing->kind != BodyFraming::chunked) return 0;
    at = *n;
  }
  ChunkedDecoder chunks;
  std::string_view pending;
  while (at < in.size() && !chunks.done()) {
    std::size_t take = std::min(step, in.size() - at);
    pending = in.substr(at, take);
    at += take;
    while (!pending.empty() && !chunks.done()) {
      auto used = chunks.skip_framing(pending);
      if (!used) return 0;
      pending.remove_prefix(*used);
      std::uint64_t body = std::min<std::uint64_t>(chunks.data_left(), pending.size());
      if (body) {
        chunks.took(body);
        pending.remove_prefix(std::size_t(body));
      } else if (*used == 0) {
        // Neither framing nor body moved, so another pass over the same bytes would repeat for
        // ever.
        break;
      }
    }
  }
  return 0;
}
