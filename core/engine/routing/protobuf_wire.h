#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune::engine::routing::wire {

// Just enough of the protobuf wire format for the list files: a bounds-checked reader over one
// message and a writer.
enum class WireType : std::uint8_t { varint = 0, fixed64 = 1, length = 2, fixed32 = 5 };

struct Field {
  std::uint32_t number = 0;
  WireType type = WireType::varint;
  std::uint64_t varint = 0;  // for varint fields
  std::string_view bytes;    // for length-delimited fields
};

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  // Reads the next field; false at the end or on malformed input (then failed() is true).
  bool next(Field& field);
  bool failed() const { return failed_; }

 private:
  bool varint(std::uint64_t& out);
  std::string_view data_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

void put_varint(std::string& out, std::uint64_t value);
void put_tag(std::string& out, std::uint32_t number, WireType type);
void put_bytes(std::string& out, std::uint32_t number, std::string_view bytes);
void put_uint(std::string& out, std::uint32_t number, std::uint64_t value);

}  // namespace kestrune::engine::routing::wire
