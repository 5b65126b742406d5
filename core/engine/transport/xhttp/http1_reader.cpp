/*
 * Parses HTTP/1 heads and chunked framing from bytes the caller has buffered, without any I/O of
 * its own. The head parsers return the number of bytes to drop, or 0 when more input is needed.
 * body_framing() then tells from the parsed head how the body is delimited. For a chunked body the
 * caller alternates between skip_framing(), which consumes the lines around the data, and taking
 * the data itself.
 */
#include "core/engine/transport/xhttp/http1_reader.h"

#include <charconv>

namespace kestrune::engine::transport {

namespace {

// Applies to a line put together over several calls, line ending and chunk extensions included.
constexpr std::size_t kMaxLine = 8 * 1024;

// Folds ASCII letters alone, so the result doesn't depend on the locale.
bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_token_char(char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 maps 'A' (0x41) to 'a' (0x61), so one range check covers both cases.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits the head into its first line and header fields; gives the head's length or 0.
Result<std::size_t> parse_fields(std::string_view data, std::string_view& first, HttpHead& out) {
  auto end = data.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    if (data.size() > kMaxHttpHead) return Error("http: the head is too long");
    return std::size_t{0};
  }
  if (end + 4 > kMaxHttpHead) return Error("http: the head is too long");
  // Keeps the CRLF of the last field, so each search for a line end below succeeds. For "HTTP/1.1
  // 200 OK\r\nA: b\r\n\r\n" end is 21, head has 23 bytes and the result is 25.
  std::string_view head = data.substr(0, end + 2);
  auto eol = head.find("\r\n");
  first = head.substr(0, eol);
  head.remove_prefix(eol + 2);
  // A caller may parse into the same object again, as after an interim 100 answer, and must not
  // keep the old fields.
  out.headers.clear();
  while (!head.empty()) {
    eol = head.find("\r\n");
    std::string_view line = head.substr(0, eol);
    head.remove_prefix(eol + 2);
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
      return Error("http: a malformed header field");
    std::string_view name = line.substr(0, colon);
    // This also refuses a space before the colon and folded lines, which begin with a space or
    // tab.
    for (char c : name)
      if (!is_token_char(c)) return Error("http: a malformed header field");
    std::string_view value = trim(line.substr(colon + 1));
    // Lines are split at CRLF pairs, so a lone CR or LF could still be inside a value.
    for (char c : value)
      if (c == '\0' || c == '\r' || c == '\n') return Error("http: a malformed header field");
    out.headers.emplace_back(std::string(name), std::string(value));
  }
  return end + 4;
}

}  // namespace

const std::string* HttpHead::find(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (iequal(n, name)) return &v;
  return nullptr;
}

Result<std::size_t> parse_response_head(std::string_view data, HttpHead& out) {
  std::string_view first;
  auto n = parse_fields(data, first, out);
  if (!n || *n == 0) return n;
  // "HTTP/1.x NNN reason"
  if (first.size() < 12 || first.substr(0, 7) != "HTTP/1." || first[8] != ' ' ||
      (first.size() > 12 && first[12] != ' '))
    return Error("http: a malformed status line");
  int status = 0;
  // The positions are fixed: in "HTTP/1.1 204 No Content" the code is at 9 to 11 and the reason
  // starts at 13. A line of exactly 12 characters has no reason.
  for (int i = 9; i < 12; ++i) {
    if (first[i] < '0' || first[i] > '9') return Error("http: a malformed status line");
    status = status * 10 + (first[i] - '0');
  }
  if (status < 100) return Error("http: a malformed status line");
  out.status = status;
  out.reason = first.size() > 13 ? std::string(first.substr(13)) : "";
  return n;
}

Result<std::size_t> parse_request_head(std::string_view data, HttpHead& out) {
  std::string_view first;
  auto n = parse_fields(data, first, out);
  if (!n || *n == 0) return n;
  auto sp1 = first.find(' ');
  auto sp2 = first.rfind(' ');
  // Equal positions mean there is a single space and so no target between method and version. In
  // "GET / HTTP/1.1" they are 3 and 5, which leaves "/" as the target.
  if (sp1 == std::string_view::npos || sp1 == sp2 || first.substr(sp2 + 1, 7) != "HTTP/1.")
    return Error("http: a malformed request line");
  out.method = std::string(first.substr(0, sp1));
  out.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
  for (char c : out.method)
    if (!is_token_char(c)) return Error("http: a malformed request line");
  if (out.target.empty()) return Error("http: a malformed request line");
  return n;
}

// An empty request_method means that head is a request. For a response the method matters, since
// the answer to HEAD has no body whatever its fields say.
Result<BodyFraming> body_framing(const HttpHead& head, std::string_view request_method) {
  bool response = !request_method.empty();
  if (response && (request_method == "HEAD" || head.status / 100 == 1 || head.status == 204 ||
                   head.status == 304))
    return BodyFraming{};
  // Looked up before Content-Length, so chunked wins when both are present.
  if (const std::string* te = head.find("Transfer-Encoding")) {
    if (!iequal(trim(*te), "chunked"))
      return Error("http: transfer encoding " + *te + " isn't supported");
    return BodyFraming{BodyFraming::chunked, 0};
  }
  if (const std::string* cl = head.find("Content-Length")) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), n);
    // Requiring the number to fill the whole value refuses "5 bytes" and "5, 5"; a number too
    // large for 64 bits sets ec.
    if (ec != std::errc() || end != cl->data() + cl->size() || cl->empty())
      return Error("http: a malformed content length");
    // Repeated fields must match as text, so "5" and "05" conflict.
    for (const auto& [name, value] : head.headers)
      if (iequal(name, "Content-Length") && value != *cl)
        return Error("http: conflicting content lengths");
    return BodyFraming{n ? BodyFraming::sized : BodyFraming::none, n};
  }
  // With neither field, a response runs until the connection closes, while a request has no body.
  return BodyFraming{response ? BodyFraming::until_close : BodyFraming::none, 0};
}

// Returns how many bytes of in were framing, and stops at chunk data or the end of the body. For
// "5\r\nhello\r\n0\r\n\r\n" the first call returns 3 with five data bytes left. After those, from
// state data_end, the remaining 7 bytes are consumed and the state is done.
Result<std::size_t> ChunkedDecoder::skip_framing(std::string_view in) {
  std::size_t used = 0;
  while (used < in.size()) {
    switch (state_) {
      case State::data:
        return used;
      case State::done:
        return used;
      case State::size:
      case State::data_end:
      case State::trailer: {
        auto eol = in.find('\n', used);
        std::size_t take = (eol == std::string_view::npos ? in.size() : eol + 1) - used;
        if (line_.size() + take > kMaxLine) return Error("http: a chunk line is too long");
        // An incomplete line is kept here and counted as used, so the caller can drop it. "1"
        // followed by "a\r\n" in the next call still gives size 0x1a, or 26.
        line_.append(in.substr(used, take));
        used += take;
        if (eol == std::string_view::npos) return used;
        if (line_.size() < 2 || line_[line_.size() - 2] != '\r')
          return Error("http: a malformed chunk");
        std::string_view line(line_.data(), line_.size() - 2);
        if (state_ == State::data_end) {
          if (!line.empty()) return Error("http: a malformed chunk");
          state_ = State::size;
        } else if (state_ == State::trailer) {
          if (line.empty()) state_ = State::done;
        } else {
          // Anything after a semicolon is a chunk extension and is ignored. Without one, substr
          // takes the whole line.
          auto semi = line.find(';');
          std::string_view digits = trim(line.substr(0, semi));
          std::uint64_t n = 0;
          auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n, 16);
          if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
            return Error("http: a malformed chunk size");
          if (n == 0) {
            // The zero chunk ends the data, but trailer lines may follow; they are dropped until
            // an empty line.
            state_ = State::trailer;
          } else {
            left_ = n;
            state_ = State::data;
          }
        }
        line_.clear();
        break;
      }
    }
  }
  return used;
}

std::string chunk_size_line(std::size_t n) {
  // A 64-bit size has at most 16 hex digits, so the conversion can't run out of room. 65536
  // becomes "10000\r\n".
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n, 16);
  (void)ec;
  return std::string(buf, end) + "\r\n";
}

}  // namespace kestrune::engine::transport
