#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/service/interfaces.h"

// The virtual adapter's configuration on Windows. The algorithms here decide; the IP Helper
// functions they call sit behind IpHelper, a thin table of system calls with one real
// implementation (network_windows_iphelper.cpp) and fakes in the tests, so this file builds and
// is tested on every platform.
namespace kestrune::service {

namespace winip {

using Luid = std::uint64_t;
// A Windows error code; 0 is success.
using Code = std::uint32_t;
inline constexpr Code kSuccess = 0;
inline constexpr Code kFileNotFound = 2;            // ERROR_FILE_NOT_FOUND
inline constexpr Code kNotFound = 1168;             // ERROR_NOT_FOUND
inline constexpr Code kObjectAlreadyExists = 5010;  // ERROR_OBJECT_ALREADY_EXISTS

enum class Family { IPv4, IPv6 };

// An address with a prefix length; a plain address has the full length.
struct Prefix {
  Family family = Family::IPv4;
  std::array<std::uint8_t, 16> bytes{};
  std::uint8_t length = 0;

  // "172.19.0.1/30", "::/1"; nothing for anything else.
  static std::optional<Prefix> Parse(const std::string& text);
  std::string text() const;
  bool operator==(const Prefix&) const = default;
};

struct Route {
  Luid luid = 0;
  std::uint32_t index = 0;
  Prefix destination;
  Prefix nextHop;
  std::uint32_t metric = 0;
};

// The fields of an IP interface row that the adapter's configuration changes.
struct InterfaceSettings {
  bool useAutomaticMetric = false;
  std::uint32_t metric = 0;
  std::uint32_t mtu = 1500;
  bool ipv6 = false;  // also: router discovery disabled, duplicate-address detection transmits 0
};

// The IP Helper functions as the algorithms need them.
class IpHelper {
 public:
  virtual ~IpHelper() = default;

  // GetIpForwardTable2.
  virtual Code ForwardTable(Family family, std::vector<Route>& routes) = 0;
  // GetIfEntry2: whether the interface's operational status is up.
  virtual Code InterfaceOperUp(Luid luid, bool& up) = 0;
  // GetIpInterfaceEntry: the interface metric of the family's row.
  virtual Code InterfaceMetric(Luid luid, Family family, std::uint32_t& metric) = 0;
  // The system's interface list (GetAdaptersAddresses), by friendly name and by index.
  virtual Code IndexOfName(const std::string& name, std::uint32_t& index) = 0;
  virtual Code NameOfIndex(std::uint32_t index, std::string& name) = 0;
  // ConvertInterfaceIndexToLuid.
  virtual Code IndexToLuid(std::uint32_t index, Luid& luid) = 0;
  // GetIpInterfaceEntry, the settings applied, SetIpInterfaceEntry.
  virtual Code SetInterface(Luid luid, Family family, const InterfaceSettings& settings) = 0;
  // GetUnicastIpAddressTable (the adapter's rows), DeleteUnicastIpAddressEntry,
  // CreateUnicastIpAddressEntry.
  virtual Code UnicastAddresses(Luid luid, Family family, std::vector<Prefix>& addresses) = 0;
  virtual Code DeleteUnicastAddress(Luid luid, const Prefix& address) = 0;
  virtual Code CreateUnicastAddress(Luid luid, const Prefix& address) = 0;
  // CreateIpForwardEntry2 and DeleteIpForwardEntry2.
  virtual Code CreateRoute(const Route& route) = 0;
  virtual Code DeleteRoute(const Route& route) = 0;
  // SetInterfaceDnsSettings: the family's servers and search domains (empty lists clear them).
  virtual Code SetDns(Luid luid, Family family, const std::vector<std::string>& servers,
                      const std::vector<std::string>& domains) = 0;
  // NotifyRouteChange2 for both families: changed(prefix length of the changed route).
  // NotifyIpInterfaceChange: changed() on every notification. Each gives the function that
  // cancels it (CancelMibChangeNotify2).
  virtual Code NotifyRoutes(std::function<void(std::uint8_t)> changed,
                            std::function<void()>& cancel) = 0;
  virtual Code NotifyInterfaces(std::function<void()> changed, std::function<void()>& cancel) = 0;

  // The system's text for an error code.
  virtual std::string ErrorText(Code code) = 0;
  virtual std::chrono::steady_clock::time_point Now() = 0;
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// The IP Helper table of this machine (Windows only).
std::unique_ptr<IpHelper> SystemIpHelper();

// The adapter no longer exists (ERROR_NOT_FOUND or ERROR_FILE_NOT_FOUND).
bool gone(Code code);

// The default route (prefix length 0) of lowest route-plus-interface metric whose interface is
// up and is not exclude; the first one wins among equals.
std::optional<Route> CheapestDefaultRoute(IpHelper& ip, const std::vector<Route>& routes,
                                          Luid exclude);

// An error value carrying the system's text of code.
kestrune::Error SystemError(IpHelper& ip, Code code);

}  // namespace winip

class WindowsNetwork : public Network {
 public:
  // log may be null.
  WindowsNetwork(Logger* log, std::unique_ptr<winip::IpHelper> ip) : Log(log), ip_(std::move(ip)) {}

  Result<std::string> DefaultInterface() override;
  Result<void> Up(const std::string& adapter) override;
  Result<void> Down(const std::string& adapter) override;
  Result<std::function<void()>> Watch(std::function<void()> callback) override;

  Logger* Log;

 private:
  Result<void> upIPv6(winip::Luid luid);
  Result<winip::Luid> findAdapter(const std::string& name, std::chrono::milliseconds wait);
  Result<void> setInterface(winip::Luid luid, winip::Family family);
  Result<void> setAddress(winip::Luid luid, const winip::Prefix& address);
  Result<void> addRoutes(winip::Luid luid, const std::vector<winip::Prefix>& prefixes,
                         const winip::Prefix& nextHop);

  std::unique_ptr<winip::IpHelper> ip_;
  std::mutex mu_;
  winip::Luid luid_ = 0;  // the adapter configured by the last Up; 0 when none
};

}  // namespace kestrune::service
