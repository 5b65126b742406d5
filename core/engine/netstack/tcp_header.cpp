/*
 * Converts between raw TCP header bytes and a TcpHeader, one function for each direction. Parsing
 * copies the fields out but leaves the payload as a pointer into the input buffer, so that buffer
 * must outlive its use. Writing emits options only for the fields that are set and returns the
 * header length. Neither direction handles the checksum: parsing doesn't check it and writing
 * leaves it zero.
 */
#include "core/engine/netstack/tcp_header.h"

#include <algorithm>

#include "core/engine/netstack/ip_packet.h"

namespace kestrune::engine::netstack {

bool parse_tcp_header(const std::uint8_t* p, std::size_t size, TcpHeader& out) {
  if (size < kTcpHeaderSize) return false;
  // The high nibble counts 32-bit words, so 0x80 in this byte means 8 * 4 = 32 bytes of header and
  // options.
  std::size_t offset = static_cast<std::size_t>(p[12] >> 4) * 4;
  if (offset < kTcpHeaderSize || offset > size) return false;
  out.src_port = load16(p);
  out.dst_port = load16(p + 2);
  out.seq = load32(p + 4);
  out.ack = load32(p + 8);
  out.flags = p[13] & 0x3f;
  out.window = load16(p + 14);
  out.mss = 0;
  // Zero is a valid shift, so -1 marks the option as absent; the writer tests for >= 0.
  out.window_scale = -1;
  out.sack_permitted = false;
  out.sack_count = 0;
  const std::uint8_t* opt = p + kTcpHeaderSize;
  const std::uint8_t* end = p + offset;
  while (opt < end) {
    std::uint8_t kind = opt[0];
    if (kind == 0) break;
    if (kind == 1) {
      ++opt;
      continue;
    }
    if (end - opt < 2) break;
    std::uint8_t len = opt[1];
    // A length below 2 could stall the loop. A malformed option ends option parsing, but the
    // segment is still accepted.
    if (len < 2 || len > end - opt) break;
    if (kind == 2 && len == 4) out.mss = load16(opt + 2);
    if (kind == 3 && len == 3)
      out.window_scale = static_cast<std::int8_t>(opt[2] > 14 ? 14 : opt[2]);
    if (kind == 4 && len == 2) out.sack_permitted = true;
    if (kind == 5 && len >= 10 && (len - 2) % 8 == 0) {
      for (std::size_t i = 0; i < static_cast<std::size_t>(len - 2) / 8 && i < kMaxSackBlocks;
           ++i) {
        out.sack[i][0] = load32(opt + 2 + 8 * i);
        out.sack[i][1] = load32(opt + 6 + 8 * i);
        out.sack_count = static_cast<std::uint8_t>(i + 1);
      }
    }
    opt += len;
  }
  out.payload = p + offset;
  out.payload_size = size - offset;
  return true;
}

std::size_t write_tcp_header(std::uint8_t* out, const TcpHeader& h) {
  std::size_t size = kTcpHeaderSize;
  std::uint8_t* opt = out + kTcpHeaderSize;
  if (h.mss) {
    opt[0] = 2;
    opt[1] = 4;
    store16(opt + 2, h.mss);
    opt += 4;
    size += 4;
  }
  if (h.window_scale >= 0) {
    opt[0] = 1;  // pad to a 4-byte boundary
    opt[1] = 3;
    opt[2] = 3;
    opt[3] = static_cast<std::uint8_t>(h.window_scale);
    opt += 4;
    size += 4;
  }
  if (h.sack_permitted) {
    opt[0] = 1;
    opt[1] = 1;
    opt[2] = 4;
    opt[3] = 2;
    opt += 4;
    size += 4;
  }
  if (h.sack_count) {
    std::size_t n = std::min<std::size_t>(h.sack_count, kMaxSackBlocks);
    opt[0] = 1;
    opt[1] = 1;
    opt[2] = 5;
    opt[3] = static_cast<std::uint8_t>(2 + 8 * n);
    for (std::size_t i = 0; i < n; ++i) {
      store32(opt + 4 + 8 * i, h.sack[i][0]);
      store32(opt + 8 + 8 * i, h.sack[i][1]);
    }
    size += 4 + 8 * n;
  }
  store16(out, h.src_port);
  store16(out + 2, h.dst_port);
  store32(out + 4, h.seq);
  store32(out + 8, h.ack);
  // Each option group is padded to a multiple of 4, so the division is exact: 28 bytes gives 7,
  // stored as 0x70.
  out[12] = static_cast<std::uint8_t>((size / 4) << 4);
  out[13] = h.flags;
  store16(out + 14, h.window);
  out[16] = out[17] = 0;
  out[18] = out[19] = 0;
  return size;
}

}  // namespace kestrune::engine::netstack
