// Base64 as the wire carries raw bytes.
#include "core/service/protocol/wire_base64.h"

#include <array>
#include <cstdint>

namespace kestrune::service {
namespace {

// Translates between raw bytes and padded base64 text. Both directions rest on kAlphabet: the
// encoder indexes it directly, and makeTable inverts it at compile time into kTable, which the
// decoder looks each input byte up in. Decoding runs in two stages that share the index i: a quick
// loop over clean groups of four, then a bytewise loop that takes over where the first stopped and
// deals with line breaks, padding and faults. Since the first loop consumes nothing it can't
// decode, error positions come from the second one alone.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kPad = -2;
constexpr std::int8_t kSkip = -3;

constexpr std::array<std::int8_t, 256> makeTable() {
  std::array<std::int8_t, 256> t{};
  // Must run before the other entries are set: zero is the value of 'A', so a byte left at the
  // initial 0 would decode as a letter instead of being refused.
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i)
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  t['='] = kPad;
  t['\r'] = kSkip;
  t['\n'] = kSkip;
  return t;
}
constexpr std::array<std::int8_t, 256> kTable = makeTable();

Error illegal(std::size_t at) {
  return Error("illegal base64 data at input byte " + std::to_string(at));
}

}  // namespace

// Positions in errors index text as given, skipped line breaks included. Empty text gives an empty
// string.
Result<std::string> decodeBase64(std::string_view text) {
  std::string out;
  // Room for the most the fast path can write, so it can store by index: 10 input bytes hold two
  // whole groups, hence 6 bytes.
  out.resize(text.size() / 4 * 3);
  std::size_t written = 0;
  std::uint32_t group[4];
  int filled = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  // Fast path: whole groups of four alphabet bytes.
  while (i + 4 <= n) {
    std::int8_t a = kTable[static_cast<unsigned char>(text[i])];
    std::int8_t b = kTable[static_cast<unsigned char>(text[i + 1])];
    std::int8_t c = kTable[static_cast<unsigned char>(text[i + 2])];
    std::int8_t d = kTable[static_cast<unsigned char>(text[i + 3])];
    // The markers are negative, so one sign test on the OR covers four lookups. i stays at the
    // start of the group, which the slow path reads again.
    if ((a | b | c | d) < 0) break;
    std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) |
                      (std::uint32_t(c) << 6) | std::uint32_t(d);
    out[written] = static_cast<char>(v >> 16);
    out[written + 1] = static_cast<char>(v >> 8);
    out[written + 2] = static_cast<char>(v);
    written += 3;
    i += 4;
  }
  // Drops the unused room; the slow path appends from here.
  out.resize(written);
  // The rest, one byte at a time: skipped bytes, padding, the final group.
  std::size_t firstOfGroup = i;
  for (; i < n; ++i) {
    std::int8_t v = kTable[static_cast<unsigned char>(text[i])];
    if (v == kSkip) continue;
    if (v == -1) return illegal(i);
    if (filled == 0) firstOfGroup = i;
    if (v == kPad) {
      // "xx==" or "xxx=", then nothing but skipped bytes.
      if (filled < 2) return illegal(i);
      std::size_t j = i + 1;
      if (filled == 2) {
        while (j < n && kTable[static_cast<unsigned char>(text[j])] == kSkip) ++j;
        // When the text ends before the second "=", the position told is the length of the text.
        if (j >= n || text[j] != '=') return illegal(j >= n ? n : j);
        ++j;
      }
      for (; j < n; ++j) {
        if (kTable[static_cast<unsigned char>(text[j])] != kSkip) return illegal(j);
      }
      std::uint32_t bits = (group[0] << 18) | (group[1] << 12) | (filled == 3 ? group[2] << 6 : 0);
      out.push_back(static_cast<char>(bits >> 16));
      if (filled == 3) out.push_back(static_cast<char>(bits >> 8));
      return out;
    }
    group[filled++] = static_cast<std::uint32_t>(v);
    if (filled == 4) {
      std::uint32_t bits = (group[0] << 18) | (group[1] << 12) | (group[2] << 6) | group[3];
      out.push_back(static_cast<char>(bits >> 16));
      out.push_back(static_cast<char>(bits >> 8));
      out.push_back(static_cast<char>(bits));
      filled = 0;
    }
  }
  // Text that ends inside a group is reported at the group's first byte: "aGVsbG8" fails at 4, not
  // at 7.
  if (filled != 0) return illegal(firstOfGroup);
  return out;
}

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16) |
                      (std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                      std::uint32_t(static_cast<unsigned char>(bytes[i + 2]));
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) v |= std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    // A single byte 0x01 becomes "AQ==": 8 bits fill two digits, the second padded with zero bits.
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace kestrune::service
