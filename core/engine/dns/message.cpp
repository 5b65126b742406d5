/*
 * Reads and writes DNS messages in their binary form, with 16-bit fields in network byte order.
 * Parsing runs one Reader forward over the input and stops with an error at the first field that
 * does not fit. Building appends fields to a string in wire order, so the order of the put16 calls
 * is the format itself. A parsed question keeps its labels as received, and a response built from
 * it repeats them unchanged.
 */
#include "core/engine/dns/message.h"

namespace kestrune::engine::dns {
namespace {

// A cursor over borrowed bytes. pos_ never passes the end, so size() - pos_ cannot wrap around. A
// method returning false may have moved the cursor or filled part of its output, so parsing has to
// stop there.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> d) : d_(d) {}
  bool u16(std::uint16_t& v) {
    if (d_.size() - pos_ < 2) return false;
    v = static_cast<std::uint16_t>((d_[pos_] << 8) | d_[pos_ + 1]);
    pos_ += 2;
    return true;
  }
  bool u32(std::uint32_t& v) {
    std::uint16_t hi = 0, lo = 0;
    if (!u16(hi) || !u16(lo)) return false;
    v = (std::uint32_t{hi} << 16) | lo;
    return true;
  }
  bool bytes(std::size_t n, std::string& out) {
    if (d_.size() - pos_ < n) return false;
    out.assign(reinterpret_cast<const char*>(d_.data() + pos_), n);
    pos_ += n;
    return true;
  }
  bool skip(std::size_t n) {
    if (d_.size() - pos_ < n) return false;
    pos_ += n;
    return true;
  }
  // A possibly compressed name. Pointers must point backwards, so they cannot loop.
  bool name(std::string& out, std::string* wire = nullptr) {
    out.clear();
    if (wire) wire->clear();
    std::size_t at = pos_;
    bool jumped = false;
    std::size_t wire_length = 0;
    while (true) {
      if (at >= d_.size()) return false;
      std::uint8_t len = d_[at];
      if ((len & 0xc0) == 0xc0) {
        if (at + 1 >= d_.size()) return false;
        // The low 6 bits of the first byte and the whole second byte form the offset: c0 0c gives
        // 12.
        std::size_t target = (std::size_t{len & 0x3fu} << 8) | d_[at + 1];
        if (target >= at) return false;
        // The name ends in the message right after its first pointer, so reading resumes there;
        // later jumps must not move pos_ again.
        if (!jumped) pos_ = at + 2;
        jumped = true;
        at = target;
        continue;
      }
      if (len & 0xc0) return false;  // reserved label types
      if (len == 0) {
        if (!jumped) pos_ = at + 1;
        if (wire) wire->push_back('\0');
        return true;
      }
      if (at + 1 + len > d_.size()) return false;
      wire_length += len + 1;
      // Counts length bytes and labels; the final zero byte makes the limit 255. It also ends a
      // name whose pointer leads back to its own labels, since each round adds at least 2.
      if (wire_length > 254) return false;
      if (!out.empty()) out.push_back('.');
      out.append(reinterpret_cast<const char*>(d_.data() + at + 1), len);
      // Labels reached through a pointer are copied too, so wire holds the full name and does not
      // depend on its old offsets.
      if (wire) wire->append(reinterpret_cast<const char*>(d_.data() + at), len + 1);
      at += 1 + len;
    }
  }

 private:
  std::span<const std::uint8_t> d_;
  std::size_t pos_ = 0;
};

void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// Writes a dotted name as labels, each after its length, with a zero byte at the end: "a.example"
// becomes 1 a 7 example 0, 11 bytes. An empty name or "." gives just the zero byte.
void put_name(std::string& out, std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t dot = std::min(name.find('.', start), name.size());
    // A length byte above 63 would set the bits that mark a pointer, so a longer label is cut to
    // 63 bytes.
    std::size_t len = std::min<std::size_t>(dot - start, 63);
    out.push_back(static_cast<char>(len));
    out.append(name.substr(start, len));
    start = dot + 1;
  }
  out.push_back('\0');
}

}  // namespace

Result<Message> parse(std::span<const std::uint8_t> data) {
  Reader r(data);
  Message m;
  std::uint16_t qd = 0, an = 0, ns = 0, ar = 0;
  if (!r.u16(m.id) || !r.u16(m.flags) || !r.u16(qd) || !r.u16(an) || !r.u16(ns) || !r.u16(ar)) {
    return Error("dns: a short header");
  }
  // Every question takes at least 5 bytes and every record 11: a count beyond that is a lie.
  if (qd > data.size() / 5 || an > data.size() / 11) return Error("dns: counts past the end");
  for (std::uint16_t i = 0; i < qd; ++i) {
    Question q;
    if (!r.name(q.name, &q.wire_name) || !r.u16(q.type) || !r.u16(q.klass))
      return Error("dns: a bad question");
    m.questions.push_back(std::move(q));
  }
  // Reading ends with the answers: ns and ar are read to get past the header, and bytes after this
  // section are not examined.
  for (std::uint16_t i = 0; i < an; ++i) {
    Record rec;
    std::uint16_t rdlength = 0;
    if (!r.name(rec.name) || !r.u16(rec.type) || !r.u16(rec.klass) || !r.u32(rec.ttl) ||
        !r.u16(rdlength) || !r.bytes(rdlength, rec.data)) {
      return Error("dns: a bad answer record");
    }
    m.answers.push_back(std::move(rec));
  }
  return m;
}

std::string build_query(std::uint16_t id, std::string_view name, std::uint16_t type) {
  std::string out;
  put16(out, id);
  put16(out, 0x0100);  // RD
  put16(out, 1);
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  put_name(out, name);
  put16(out, type);
  put16(out, kClassIn);
  return out;
}

// The message may be at most 65535 bytes, the most the prefix can state. For 300 bytes the prefix
// is 01 2c.
std::string tcp_framed(std::string_view message) {
  std::string out;
  put16(out, static_cast<std::uint16_t>(message.size()));
  out += message;
  return out;
}

std::string build_response(const Message& query, std::uint8_t rcode,
                           const std::vector<Record>& answers) {
  std::string out;
  put16(out, query.id);
  // A plain query with flags 0x0100 answered with kNxDomain gives 0x8183.
  std::uint16_t flags = 0x8000 | 0x0080 | (query.flags & 0x0100) | (query.opcode() << 11) |
                        (rcode & 0xf);  // QR, RA, RD as asked
  put16(out, flags);
  put16(out, query.questions.empty() ? 0 : 1);
  put16(out, static_cast<std::uint16_t>(answers.size()));
  put16(out, 0);
  put16(out, 0);
  if (!query.questions.empty()) {
    const Question& q = query.questions[0];
    // Parsed questions have at least the zero byte in wire_name, so it is empty only when a caller
    // built the question or cleared it.
    if (q.wire_name.empty()) {
      put_name(out, q.name);
    } else {
      out.append(q.wire_name);
    }
    put16(out, query.questions[0].type);
    put16(out, query.questions[0].klass);
  }
  for (const auto& a : answers) {
    // The header is six 16-bit fields, so the question's name starts at 12. Answers therefore need
    // a query that has a question.
    put16(out, 0xc00c);  // the question's name, at offset 12
    put16(out, a.type);
    put16(out, a.klass);
    put16(out, static_cast<std::uint16_t>(a.ttl >> 16));
    put16(out, static_cast<std::uint16_t>(a.ttl));
    put16(out, static_cast<std::uint16_t>(a.data.size()));
    out.append(a.data);
  }
  return out;
}

}  // namespace kestrune::engine::dns
