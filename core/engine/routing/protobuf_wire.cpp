/*
 * Reads and writes protobuf wire data: next walks one message field by field, and the put
 * functions append encoded fields to a string. pos_ never passes the end of data_, which keeps
 * data_.size() - pos_ from wrapping. Once failed_ is set, next keeps returning false, so a
 * caller's loop ends and failed() tells bad input from a normal end.
 */
#include "core/engine/routing/protobuf_wire.h"

namespace kestrune::engine::routing::wire {

bool Reader::varint(std::uint64_t& out) {
  out = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (pos_ >= data_.size()) return false;
    auto byte = static_cast<std::uint8_t>(data_[pos_++]);
    // Each byte carries seven bits, lowest group first: 0xAC 0x02 gives 44 + (2 << 7) = 300.
    out |= std::uint64_t{byte & 0x7fu} << shift;
    if (!(byte & 0x80)) return true;
  }
  return false;  // more than ten bytes
}

bool Reader::next(Field& field) {
  if (failed_ || pos_ >= data_.size()) return false;
  std::uint64_t key = 0;
  if (!varint(key) || (key >> 3) == 0 || (key >> 3) > 0x1fffffff) return failed_ = true, false;
  field.number = static_cast<std::uint32_t>(key >> 3);
  // Clears what an earlier call left in a reused Field. The fixed-width cases below skip their
  // value without storing it.
  field.bytes = {};
  field.varint = 0;
  switch (key & 7) {
    case 0:
      field.type = WireType::varint;
      if (!varint(field.varint)) return failed_ = true, false;
      return true;
    case 1:
      field.type = WireType::fixed64;
      if (data_.size() - pos_ < 8) return failed_ = true, false;
      pos_ += 8;
      return true;
    case 2: {
      field.type = WireType::length;
      std::uint64_t n = 0;
      // Comparing n with the bytes left, instead of adding it to pos_, can't overflow on a huge
      // length. The view taken next points into the reader's input, so it is valid only as long as
      // that buffer.
      if (!varint(n) || n > data_.size() - pos_) return failed_ = true, false;
      field.bytes = data_.substr(pos_, static_cast<std::size_t>(n));
      pos_ += static_cast<std::size_t>(n);
      return true;
    }
    case 5:
      field.type = WireType::fixed32;
      if (data_.size() - pos_ < 4) return failed_ = true, false;
      pos_ += 4;
      return true;
    default:  // groups and reserved types never occur in these files
      return failed_ = true, false;
  }
}

void put_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

void put_tag(std::string& out, std::uint32_t number, WireType type) {
  // Widening to 64 bits first keeps the top bits of number through the shift. Field 1 of type
  // length gives 1 * 8 + 2 = 10.
  put_varint(out, (std::uint64_t{number} << 3) | static_cast<std::uint8_t>(type));
}

void put_bytes(std::string& out, std::uint32_t number, std::string_view bytes) {
  put_tag(out, number, WireType::length);
  put_varint(out, bytes.size());
  out.append(bytes);
}

void put_uint(std::string& out, std::uint32_t number, std::uint64_t value) {
  put_tag(out, number, WireType::varint);
  put_varint(out, value);
}

}  // namespace kestrune::engine::routing::wire
