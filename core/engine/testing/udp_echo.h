#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>
#include <asio/use_awaitable.hpp>
#include <string>

#include "core/engine/common/stream.h"

namespace kestrune::engine::testing {

// What came back of one datagram.
struct Echoed {
  std::string text;  // the reply, or what failed ("send: ...", "receive: ...")
  Destination from;  // where the reply came from, as the conn reports it
};

// Sends payload through conn to `to`, reflects it with the test's own echo socket (the receiver
// behind `to`), and reads the reply back from conn.
inline asio::awaitable<Echoed> echo_round(PacketConn& conn, asio::ip::udp::socket& echo,
                                          Destination to, std::string payload) {
  Echoed out;
  auto sent = co_await conn.send(asio::buffer(payload), to);
  if (!sent.ok()) {
    out.text = "send: " + sent.error().text();
    co_return out;
  }
  char buf[256];
  asio::ip::udp::endpoint peer;
  std::size_t n = co_await echo.async_receive_from(asio::buffer(buf), peer, asio::use_awaitable);
  co_await echo.async_send_to(asio::buffer(buf, n), peer, asio::use_awaitable);
  auto got = co_await conn.receive(asio::buffer(buf), out.from);
  out.text = got.ok() ? std::string(buf, *got) : "receive: " + got.error().text();
  co_return out;
}

}  // namespace kestrune::engine::testing
