#include "core/engine/tun/tun_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <cstring>
#include <vector>

#include "core/testing/netns.h"

namespace kestrune::engine::tun {
namespace {

using asio::ip::make_address;
using asio::ip::udp;

// An IPv4 UDP packet (no UDP checksum, which IPv4 allows).
std::vector<std::uint8_t> udp_packet(std::uint32_t src, std::uint32_t dst, std::uint16_t sport,
                                     std::uint16_t dport, const std::string& payload) {
  std::vector<std::uint8_t> p(28 + payload.size());
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    p[at] = v >> 8;
    p[at + 1] = v & 0xff;
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    put16(at, v >> 16);
    put16(at + 2, v & 0xffff);
  };
  p[0] = 0x45;
  put16(2, static_cast<std::uint16_t>(p.size()));
  p[8] = 64;
  p[9] = 17;
  put32(12, src);
  put32(16, dst);
  std::uint32_t sum = 0;
  for (int i = 0; i < 20; i += 2) sum += (p[i] << 8) | p[i + 1];
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  put16(10, static_cast<std::uint16_t>(~sum));
  put16(20, sport);
  put16(22, dport);
  put16(24, static_cast<std::uint16_t>(8 + payload.size()));
  std::memcpy(p.data() + 28, payload.data(), payload.size());
  return p;
}

class TunDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = kestrune::testing::NetnsUnavailable()) GTEST_SKIP() << *why;
    auto made = kestrune::testing::Netns::Create("ket");
    ASSERT_TRUE(made.ok()) << made.error().text();
    ns = std::move(*made);
    enter = std::make_unique<kestrune::testing::EnterNetns>(*ns);
    ASSERT_TRUE(enter->Ok());
    name = "ktun" + std::to_string(getpid() % 100000);
  }
  void TearDown() override {
    enter.reset();
    ns.reset();
  }

  std::unique_ptr<kestrune::testing::Netns> ns;
  std::unique_ptr<kestrune::testing::EnterNetns> enter;
  std::string name;
  asio::io_context io;
};

TEST_F(TunDeviceTest, CarriesPacketsBothWaysAndLeavesNoAdapterBehind) {
  auto device = open_device(io.get_executor(), {name, 1400, -1});
  ASSERT_TRUE(device.ok()) << device.error().text();
  EXPECT_EQ((*device)->name(), name);
  ASSERT_TRUE(
      ns->Sh("ip addr add 10.9.0.1/24 dev " + name + " && ip link set " + name + " up").ok());
  ASSERT_TRUE(ns->Sh("ip link show " + name + " | grep -q \"mtu 1400\"").ok());

  // The OS sends its own IPv6 chatter too: keep only the datagram this test sends.
  std::vector<std::uint8_t> seen;
  (*device)->start([&](const std::uint8_t* p, std::size_t n) {
    if (n >= 31 && p[0] >> 4 == 4 && p[9] == 17 && ((p[22] << 8) | p[23]) == 9999) {
      seen.assign(p, p + n);
    }
  });
  udp::socket sock(io, udp::endpoint(make_address("10.9.0.1"), 0));
  std::uint16_t port = sock.local_endpoint().port();
  // Into the adapter: the OS sends a datagram to an address behind it.
  for (int i = 0; i < 100 && seen.empty(); ++i) {
    sock.send_to(asio::buffer("out", 3), udp::endpoint(make_address("10.9.0.2"), 9999));
    io.run_for(std::chrono::milliseconds(30));
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(std::string(seen.end() - 3, seen.end()), "out");
  // The kernel leaves the checksum to the device, which completes it: the sum over the
  // pseudo-header and the datagram comes out as all ones.
  std::uint32_t sum = 17 + (seen.size() - 20);
  for (std::size_t i = 12; i < 20; i += 2) sum += (seen[i] << 8) | seen[i + 1];
  for (std::size_t i = 20; i < seen.size(); i += 2) {
    sum += (seen[i] << 8) | (i + 1 < seen.size() ? seen[i + 1] : 0);
  }
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  EXPECT_EQ(sum, 0xffffu);

  // Out of the adapter: a reply the OS delivers to the socket.
  auto reply = udp_packet(0x0a090002, 0x0a090001, 9999, port, "back");
  (*device)->write(reply.data(), reply.size());
  char buf[16];
  sock.non_blocking(false);
  udp::endpoint from;
  std::size_t n = sock.receive_from(asio::buffer(buf), from);
  EXPECT_EQ(std::string(buf, n), "back");
  EXPECT_EQ(from, udp::endpoint(make_address("10.9.0.2"), 9999));

  (*device)->close();
  EXPECT_EQ(if_nametoindex(name.c_str()), 0u);
}

TEST_F(TunDeviceTest, QueuesOfOneAdapterEachCarryPacketsAndShareTheCarrier) {
  asio::any_io_executor ex = io.get_executor();
  std::vector<asio::any_io_executor> executors(3, ex);
  auto queues = open_queues(executors, {name, 1500, -1});
  ASSERT_TRUE(queues.ok()) << queues.error().text();
  ASSERT_EQ(queues->size(), 3u);
  ASSERT_TRUE(
      ns->Sh("ip addr add 10.9.0.1/24 dev " + name + " && ip link set " + name + " up").ok());

  // Only the first queue reads; the kernel spreads flows over all three, so some of these
  // datagrams wait unread in the others.
  int seen = 0;
  (*queues)[0]->start([&](const std::uint8_t* p, std::size_t n) {
    if (n >= 28 && p[0] >> 4 == 4 && p[9] == 17) ++seen;
  });
  udp::socket sock(io, udp::endpoint(make_address("10.9.0.1"), 0));
  std::uint16_t port = sock.local_endpoint().port();
  for (int i = 0; i < 200 && seen == 0; ++i) {
    sock.send_to(asio::buffer("out", 3),
                 udp::endpoint(make_address("10.9.0.2"), static_cast<unsigned short>(9000 + i)));
    io.run_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(seen, 0);
  // A queue that never read has the carrier its sibling saw: what it writes reaches the OS.
  auto reply = udp_packet(0x0a090002, 0x0a090001, 9999, port, "back");
  (*queues)[2]->write(reply.data(), reply.size());
  sock.non_blocking(false);
  timeval limit{2, 0};
  setsockopt(sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char buf[16];
  ssize_t n = ::recv(sock.native_handle(), buf, sizeof buf, 0);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "back");

  // The adapter stays while any queue is open.
  (*queues)[0]->close();
  (*queues)[1]->close();
  EXPECT_NE(if_nametoindex(name.c_str()), 0u);
  (*queues)[2]->close();
  EXPECT_EQ(if_nametoindex(name.c_str()), 0u);
}

// A packet in pieces (its headers, then its payload in two) reaches the OS as one, whether the
// device writes the offload header before it (an adapter it made) or not (a plain descriptor).
TEST_F(TunDeviceTest, WritesAPacketGivenInPiecesAsOne) {
  for (bool handed_in : {false, true}) {
    SCOPED_TRACE(handed_in ? "plain descriptor" : "own adapter");
    int fd = -1;
    if (handed_in) {
      fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ifreq ifr{};
      ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
      std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
      ASSERT_EQ(ioctl(fd, TUNSETIFF, &ifr), 0);
    }
    auto device = open_device(io.get_executor(), {name, 1500, fd});
    ASSERT_TRUE(device.ok()) << device.error().text();
    EXPECT_EQ((*device)->offloads(), !handed_in);
    ASSERT_TRUE(
        ns->Sh("ip addr add 10.9.0.1/24 dev " + name + " && ip link set " + name + " up").ok());
    (*device)->start([](const std::uint8_t*, std::size_t) {});
    udp::socket sock(io, udp::endpoint(make_address("10.9.0.1"), 0));
    // The carrier is up once the device has read a first time.
    for (int i = 0; i < 100 && !ns->Sh("ip link show " + name + " | grep -q LOWER_UP").ok(); ++i) {
      io.run_for(std::chrono::milliseconds(10));
    }
    io.run_for(std::chrono::milliseconds(50));
    auto reply = udp_packet(0x0a090002, 0x0a090001, 9999, sock.local_endpoint().port(), "pieces");
    asio::const_buffer parts[] = {asio::buffer(reply.data(), 28),
                                  asio::buffer(reply.data() + 28, 3),
                                  asio::buffer(reply.data() + 31, reply.size() - 31)};
    (*device)->write_parts(parts, 0, false);
    sock.non_blocking(false);
    timeval limit{2, 0};
    setsockopt(sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buf[16];
    ssize_t n = ::recv(sock.native_handle(), buf, sizeof buf, 0);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "pieces");
    (*device)->close();
    if (fd >= 0) close(fd);
  }
}

TEST_F(TunDeviceTest, UsesAHandedInDescriptorAsItIs) {
  int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ifreq ifr{};
  ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
  ASSERT_EQ(ioctl(fd, TUNSETIFF, &ifr), 0);
  auto device = open_device(io.get_executor(), {"ignored", 1500, fd});
  ASSERT_TRUE(device.ok()) << device.error().text();
  EXPECT_EQ((*device)->name(), name);
  (*device)->close();
  // The device had its own copy; the adapter lives as long as the owner keeps its descriptor.
  EXPECT_NE(if_nametoindex(name.c_str()), 0u);
  close(fd);
  EXPECT_EQ(if_nametoindex(name.c_str()), 0u);
  EXPECT_FALSE(open_device(io.get_executor(), {"ignored", 1500, 1000}).ok());
}

}  // namespace
}  // namespace kestrune::engine::tun
