// A JSON reader that walks a request line in place, without building a tree.
#include "core/service/protocol/wire_json.h"

#include <cstring>
#include <limits>
#include <vector>

namespace kestrune::service::json_text {
namespace {

// Checks and walks JSON text with a single cursor, i_, and hands out views into that text. peek
// skips white space and shows the next byte; the reading methods build on it, with string and
// number checking the tokens and skipValue combining them into whole values. string and number
// work on a local index and move i_ once the token is complete. Escapes are checked while scanning
// but resolved later by unescape, which therefore counts on input that string has accepted.
// Nothing here looks at what follows a finished top-level value, so callers have to ask atEnd.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at s[at..]; -1 when they are not there.
long hex4(std::string_view s, std::size_t at) {
  // The bound is tested before any byte is read, so callers may pass a position near or past the
  // end of the text.
  if (at + 4 > s.size()) return -1;
  long v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    int h = hexValue(s[at + k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

bool inRange(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// True when one of the eight bytes is zero.
constexpr bool anyZero(std::uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; }

// True when all eight bytes are printable ASCII other than the quote and the backslash.
bool plainWord(const unsigned char* p) {
  std::uint64_t v;
  // memcpy lets p have any alignment. Byte order does not matter, as the eight bytes are tested
  // alike.
  std::memcpy(&v, p, 8);
  // Bytes from 0x80 up leave here first. The next test needs the top bits clear: with them clear,
  // a top bit after subtracting 0x20 can come only from a byte that was too small, or from the
  // borrow such a byte causes.
  if (v & kHighs) return false;
  if (((v - 0x20 * kOnes) & ~v & kHighs) != 0) return false;  // a byte below 0x20
  // XOR turns a matching byte into zero, so the search for a quote or a backslash becomes a search
  // for a zero byte.
  return !anyZero(v ^ ('"' * kOnes)) && !anyZero(v ^ ('\\' * kOnes));
}

// Picks the shortest form for the code point: 0xE9 needs two bytes, 0xC0 | 3 and 0x80 | 0x29,
// which is C3 A9. Expects a value up to 0x10FFFF.
void appendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

// A '\0' may also be a real NUL byte in the text; atEnd tells the two apart.
char Reader::peek() {
  while (i_ < s_.size() && isSpace(s_[i_])) ++i_;
  return i_ < s_.size() ? s_[i_] : '\0';
}

bool Reader::null() { return peek() == 'n' && literal("null"); }

// Compares at i_ without skipping white space, so peek has to come first. What follows the word is
// left to the next step: "nullx" passes here and fails on the x.
bool Reader::literal(std::string_view word) {
  if (s_.substr(i_, word.size()) != word) return false;
  i_ += word.size();
  return true;
}

// Takes the longest number starting at i_, and leaves i_ alone on failure.
bool Reader::number() {
  std::size_t j = i_;
  const std::size_t n = s_.size();
  if (j < n && s_[j] == '-') ++j;
  if (j >= n || !isDigit(s_[j])) return false;
  // A leading zero ends the integer part. Of "01" just the 0 is consumed, and the 1 then fails as
  // an unexpected byte after a value.
  if (s_[j] == '0') {
    ++j;
  } else {
    while (j < n && isDigit(s_[j])) ++j;
  }
  if (j < n && s_[j] == '.') {
    ++j;
    if (j >= n || !isDigit(s_[j])) return false;
    while (j < n && isDigit(s_[j])) ++j;
  }
  if (j < n && (s_[j] == 'e' || s_[j] == 'E')) {
    ++j;
    if (j < n && (s_[j] == '+' || s_[j] == '-')) ++j;
    if (j >= n || !isDigit(s_[j])) return false;
    while (j < n && isDigit(s_[j])) ++j;
  }
  i_ = j;
  return true;
}

// value is set on success alone. A well-formed number that is refused, such as 1.5, has already
// been consumed by number.
bool Reader::integer(std::int64_t& value) {
  peek();
  std::size_t from = i_;
  if (!number()) return false;
  std::string_view text = s_.substr(from, i_ - from);
  bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  // Limit of the magnitude: 2^63 for negative numbers, 2^63 - 1 otherwise.
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  std::uint64_t v = 0;
  for (char c : text) {
    if (!isDigit(c)) return false;  // a fraction or an exponent
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests v * 10 + d > limit without overflowing. With limit 9223372036854775807 and v
    // 922337203685477580, a 7 gives a bound equal to v and passes, while an 8 gives a bound one
    // lower and fails.
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  // The negation is done unsigned, because 2^63 has no positive counterpart in int64_t; the result
  // converts to the lowest value.
  value = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
  return true;
}

// raw points into the reader's text and lives no longer than that text. On failure the cursor
// stays at the opening quote, or at whatever stood in its place.
bool Reader::string(std::string_view& raw, bool& escaped) {
  if (peek() != '"') return false;
  const std::size_t n = s_.size();
  const auto* p = reinterpret_cast<const unsigned char*>(s_.data());
  std::size_t j = i_ + 1;
  const std::size_t begin = j;
  escaped = false;
  for (;;) {
    // The common bytes: printable ASCII other than the quote and the backslash.
    while (j + 8 <= n && plainWord(p + j)) j += 8;
    while (j < n && p[j] >= 0x20 && p[j] < 0x80 && p[j] != '"' && p[j] != '\\') ++j;
    if (j >= n) return false;
    unsigned char c = p[j];
    if (c == '"') break;
    if (c < 0x20) return false;
    if (c == '\\') {
      escaped = true;
      if (j + 1 >= n) return false;
      char e = static_cast<char>(p[j + 1]);
      if (e == 'u') {
        long cp = hex4(s_, j + 2);
        // A low surrogate may not come first; it is accepted below as the second half of a pair.
        if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
        j += 6;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (j + 1 >= n || p[j] != '\\' || p[j + 1] != 'u') return false;
          long low = hex4(s_, j + 2);
          // The lower bound also catches the -1 that hex4 gives for missing or bad digits.
          if (low < 0xDC00 || low > 0xDFFF) return false;
          j += 6;
        }
      } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' ||
                 e == 'r' || e == 't') {
        j += 2;
      } else {
        return false;
      }
      continue;
    }
    // A multi-byte UTF-8 sequence (RFC 3629: no overlong forms, no surrogates, up to U+10FFFF).
    std::size_t len;
    // Bounds of the second byte, narrowed for four lead bytes. After E0 it starts at A0, since E0
    // 80 80 would be an overlong form; after ED it stops at 9F, which keeps out surrogates such as
    // ED A0 80.
    unsigned char lo = 0x80, hi = 0xBF;
    if (inRange(c, 0xC2, 0xDF)) {
      len = 2;
    } else if (inRange(c, 0xE0, 0xEF)) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (inRange(c, 0xF0, 0xF4)) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (j + len > n) return false;
    if (!inRange(p[j + 1], lo, hi)) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if (!inRange(p[j + k], 0x80, 0xBF)) return false;
    }
    j += len;
  }
  raw = s_.substr(begin, j - begin);
  i_ = j + 1;
  return true;
}

bool Reader::key() {
  std::string_view raw;
  bool escaped;
  if (!string(raw, escaped)) return false;
  if (peek() != ':') return false;
  ++i_;
  return true;
}

bool Reader::skipValue() {
  // Containers are tracked on a stack of their opening bytes, so nesting depth costs no
  // recursion.
  std::vector<char> open;
  for (;;) {
    char c = peek();
    bool closedEmpty = false;
    if (c == '{' || c == '[') {
      ++i_;
      char close = c == '{' ? '}' : ']';
      // Empty containers are settled here, because past this point a value must follow. That is
      // what makes "[1,]" fail: after the comma the "]" is read as a value.
      if (peek() == close) {
        ++i_;
        closedEmpty = true;
      } else {
        open.push_back(c);
        if (c == '{' && !key()) return false;
        continue;
      }
    }
    if (!closedEmpty) {
      std::string_view raw;
      bool escaped;
      bool ok = false;
      switch (c) {
        case '"':
          ok = string(raw, escaped);
          break;
        case 't':
          ok = literal("true");
          break;
        case 'f':
          ok = literal("false");
          break;
        case 'n':
          ok = literal("null");
          break;
        default:
          // Any other byte, including the '\0' at the end of the text, is tried as a number and
          // refused there.
          ok = number();
          break;
      }
      if (!ok) return false;
    }
    // After a value: close containers until one takes a further value.
    for (;;) {
      if (open.empty()) return true;
      char d = peek();
      char top = open.back();
      if (d == ',') {
        ++i_;
        if (top == '{' && !key()) return false;
        break;
      }
      if ((top == '{' && d == '}') || (top == '[' && d == ']')) {
        ++i_;
        open.pop_back();
        continue;
      }
      return false;
    }
  }
}

std::string Reader::unescape(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t k = 0;
  while (k < raw.size()) {
    std::size_t slash = raw.find('\\', k);
    if (slash == std::string_view::npos) slash = raw.size();
    out.append(raw.substr(k, slash - k));
    k = slash;
    // Reached after the last plain run, when no backslash is left.
    if (k + 1 >= raw.size()) break;
    char e = raw[k + 1];
    k += 2;
    switch (e) {
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        long cp = hex4(raw, k);
        if (cp < 0) return out;
        k += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          long low = hex4(raw, k + 2);
          if (low < 0) return out;
          k += 6;
          // D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, static_cast<unsigned long>(cp));
        break;
      }
      default:
        // The quote, the backslash and the slash stand for themselves.
        out.push_back(e);
        break;
    }
  }
  return out;
}

}  // namespace kestrune::service::json_text
