#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.h"

namespace kestrune::engine::dns {

enum RecordType : std::uint16_t { kA = 1, kCname = 5, kAaaa = 28 };
enum Rcode : std::uint8_t { kNoError = 0, kFormErr = 1, kServFail = 2, kNxDomain = 3, kNotImp = 4 };
constexpr std::uint16_t kClassIn = 1;

struct Question {
  std::string name;  // dotted, without a final dot, as sent (case kept)
  std::uint16_t type = 0;
  std::uint16_t klass = kClassIn;
  std::string wire_name;  // the name's labels as received, so an answer repeats them exactly
};

struct Record {
  std::string name;
  std::uint16_t type = 0;
  std::uint16_t klass = kClassIn;
  std::uint32_t ttl = 0;
  std::string data;  // the record data as on the wire (4 bytes for A, 16 for AAAA)
};

// A DNS message: the header, the questions and the answer section (authority and additional
// records are counted but not kept).
struct Message {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;  // QR, opcode, AA, TC, RD, RA, Z, rcode as on the wire
  std::vector<Question> questions;
  std::vector<Record> answers;

  bool is_response() const { return flags & 0x8000; }
  std::uint8_t opcode() const { return (flags >> 11) & 0xf; }
  bool truncated() const { return flags & 0x0200; }
  bool recursion_desired() const { return flags & 0x0100; }
  std::uint8_t rcode() const { return flags & 0xf; }
};

// Parses a message; every length and compression pointer is checked against the input.
Result<Message> parse(std::span<const std::uint8_t> data);

// A recursive query for one name.
std::string build_query(std::uint16_t id, std::string_view name, std::uint16_t type);

// A message as it goes over TCP: its length in two bytes, then the message.
std::string tcp_framed(std::string_view message);

// The response to query (its id, first question and RD flag) with the given code and answers,
// which are all written for the question's name.
std::string build_response(const Message& query, std::uint8_t rcode,
                           const std::vector<Record>& answers);

}  // namespace kestrune::engine::dns
