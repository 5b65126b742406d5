// Quoting text for logs and errors as %q does, and the UTF-8 check it rests on.
#include "core/common/quote.h"

#include <cstdint>

namespace kestrune {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when the bytes are not valid.
std::size_t decode_rune(std::string_view text, std::size_t i, char32_t& out) {
  // Reads without a bounds check, so i must lie inside text, and i + k may be used only after the
  // length check below.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  unsigned char c = b(0);
  std::size_t len;
  char32_t r;
  if (c < 0x80) {
    out = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    len = 2, r = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, r = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, r = c & 0x07;
  } else {
    // Lands here for a stray continuation byte (80 to BF), for C0 and C1, which could only start
    // over-long forms, and for F5 and up, which lie beyond Unicode.
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits. E2 80 A8 starts as 2, becomes 0x80, then 0x2028.
    r = (r << 6) | (b(k) & 0x3F);
  }
  // Refuses longer forms of a smaller code point, such as E0 80 80, and values past the last one:
  // F4 90 80 80 would give 0x110000.
  if ((len == 3 && r < 0x800) || (len == 4 && (r < 0x10000 || r > 0x10FFFF))) return 0;
  if (r >= 0xD800 && r <= 0xDFFF) return 0;
  out = r;
  return len;
}

// Runes that are not shown as they are: controls, separators other than the plain space, and the
// invisible format characters.
bool printable(char32_t r) {
  if (r < 0x20 || (r >= 0x7F && r <= 0x9F)) return false;
  switch (r) {
    case 0x00A0: case 0x00AD: case 0x1680: case 0x202F: case 0x205F: case 0x3000:
    case 0x2028: case 0x2029: case 0xFEFF: case 0xFFFE: case 0xFFFF:
      return false;
    default:
      break;
  }
  if (r >= 0x2000 && r <= 0x200F) return false;
  if (r >= 0x202A && r <= 0x202E) return false;
  if (r >= 0x2060 && r <= 0x2064) return false;
  return true;
}

void append_hex(std::string& out, char prefix, std::uint32_t v, int digits) {
  out.push_back('\\');
  out.push_back(prefix);
  // Goes from the highest digit down, keeping leading zeros: 0x2028 with four digits shifts by 12,
  // 8, 4 and 0 and gives "2028".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(v >> shift) & 0xF]);
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  // Room for the text and its two quotes; escapes make the string grow further.
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    char32_t r = 0;
    std::size_t len = decode_rune(text, i, r);
    if (len == 0) {
      append_hex(out, 'x', static_cast<unsigned char>(text[i]), 2);
      // Steps over one byte only, so decoding resumes at the very next one. A cut-short E2 82
      // becomes \xe2\x82, and a good character after it is kept.
      ++i;
      continue;
    }
    if (r == '"' || r == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r));
    } else if (printable(r)) {
      out.append(text.substr(i, len));
    } else {
      switch (r) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r < 0x20 || r == 0x7F) {
            append_hex(out, 'x', r, 2);
          } else if (r < 0x10000) {
            append_hex(out, 'u', r, 4);
          } else {
            append_hex(out, 'U', r, 8);
          }
      }
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t r;
    std::size_t len = decode_rune(text, i, r);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace kestrune
