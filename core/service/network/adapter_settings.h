#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <vector>

// What the virtual adapter gets on every system, as text for each system's own address parser,
// and how long setting it up waits on the system.
namespace kestrune::service::fixed_adapter {

inline constexpr const char* kAddress4 = "172.19.0.1/30";
inline constexpr const char* kAddress6 = "fdfe:dcba:9876::1/126";
// Two halves of each address space: more specific than any default route, which stays as it is.
inline constexpr std::array<const char*, 2> kRoutes4 = {"0.0.0.0/1", "128.0.0.0/1"};
inline constexpr std::array<const char*, 2> kRoutes6 = {"::/1", "8000::/1"};
inline constexpr const char* kDns4 = "1.1.1.1";

// How long Up waits for the adapter to appear, and how often it looks.
inline constexpr std::chrono::milliseconds kWait{5000};
inline constexpr std::chrono::milliseconds kPoll{100};
// A route through an adapter that isn't ready yet is tried again, this many times at most.
inline constexpr int kRouteAttempts = 20;
inline constexpr std::chrono::milliseconds kRouteRetry{150};

// Each of texts, parsed by the system's own parse.
template <std::size_t N, typename Parse>
auto parseEach(const std::array<const char*, N>& texts, Parse parse) {
  std::vector<decltype(parse(texts[0]))> out;
  for (const char* text : texts) out.push_back(parse(text));
  return out;
}

}  // namespace kestrune::service::fixed_adapter
