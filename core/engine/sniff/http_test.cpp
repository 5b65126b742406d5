/*
 * Checks the HTTP sniffer alone and then behind the dispatchers that choose sniffers by protocol
 * set and network. The inputs are literal byte sequences, complete or cut short, and the
 * expectations separate a final refusal from a request for more data.
 */
#include "core/engine/sniff/http.h"

#include <gtest/gtest.h>

#include "core/engine/sniff/stream_sniffer.h"

namespace kestrune::engine::sniff {
namespace {

// The result only points into s, so the text must outlive it.
Bytes bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The first two rows show a lowercased name, a header name in any case, and a port and trailing
// space being removed. An address or a name with a space is refused although the header is well
// formed.
TEST(SniffHttp, ReadsTheHostHeader) {
  struct Case {
    std::string_view text;
    Status status;
    const char* name;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: Example.COM\r\nAccept: */*\r\n\r\n", Status::found, "example.com"},
      {"POST /x HTTP/1.0\r\nUser-Agent: t\r\nhost:a.example:8080 \r\n\r\nbody", Status::found,
       "a.example"},
      {"GET / HTTP/1.1\r\nHost: 203.0.113.5\r\n\r\n", Status::no_match, ""},
      {"GET / HTTP/1.1\r\nHost: [2001:db8::1]:80\r\n\r\n", Status::no_match, ""},
      {"GET / HTTP/1.1\r\nHost: bad host\r\n\r\n", Status::no_match, ""},
      {"GET / HTTP/1.1\r\nAccept: */*\r\n\r\n", Status::no_match, ""},
      {"GET / HTTP/1.1\r\nHost: example.com\r\n", Status::need_more, ""},
      {"GE", Status::need_more, ""},
      {"", Status::need_more, ""},
      {"SSH-2.0-OpenSSH\r\n", Status::no_match, ""},
      {"GET / SPDY/3\r\nHost: example.com\r\n\r\n", Status::no_match, ""},
  };
  for (const auto& c : cases) {
    Outcome o = sniff_http(bytes(c.text));
    EXPECT_EQ(o.status, c.status) << c.text;
    EXPECT_EQ(o.name, c.name) << c.text;
  }
  // At over 20000 bytes without a blank line this is past the 16 KiB limit, so waiting ends in
  // no_match.
  std::string endless = "GET / HTTP/1.1\r\nX: " + std::string(20000, 'a');
  EXPECT_EQ(sniff_http(bytes(endless)).status, Status::no_match);
}

TEST(SniffStream, OnlyTheEnabledSniffersRun) {
  auto request = bytes("GET / HTTP/1.1\r\nHost: example.com\r\n\r\n");
  EXPECT_EQ(sniff_stream(request, Protocols::from({"http", "tls"})).protocol, "http");
  EXPECT_EQ(sniff_stream(request, Protocols::from({"tls", "quic"})).status, Status::no_match);
  EXPECT_EQ(sniff_stream(bytes("G"), Protocols::from({"http", "tls"})).status, Status::need_more);
  // No HTTP method starts with this byte, but a TLS handshake record does. One sniffer that wants
  // more data is enough to keep waiting; with only "http" enabled, the next check gives up.
  EXPECT_EQ(sniff_stream(bytes("\x16"), Protocols::from({"http", "tls"})).status,
            Status::need_more);
  EXPECT_EQ(sniff_stream(bytes("\x16\x03"), Protocols::from({"http"})).status, Status::no_match);
  // Datagrams go to the QUIC sniffer only, and only when it is on.
  EXPECT_EQ(sniff_first(Network::udp, request, Protocols::from({"http", "tls", "quic"})).status,
            Status::no_match);
  EXPECT_EQ(sniff_first(Network::tcp, request, Protocols::from({"http"})).name, "example.com");
}

}  // namespace
}  // namespace kestrune::engine::sniff
