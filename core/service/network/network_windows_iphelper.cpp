// The IP Helper table of a Windows machine. Every function is looked up in iphlpapi.dll at run
// time: a function the system lacks (older Windows, or Wine, which exports only part of IP Helper)
// then fails with ERROR_PROC_NOT_FOUND instead of stopping the program from loading or crashing it.

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <cstddef>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/service/network/network.h"
#include "core/service/network/network_windows.h"

namespace kestrune::service::winip {
namespace {

// SetInterfaceDnsSettings and its settings record, which the mingw headers lack; declared from
// their documented layout.
struct DnsInterfaceSettings {
  // Members after Version and Flags are filled only as far as SetDns needs them, and the Flags
  // bits tell the system which ones to read. Domain, the four ULONG switches and ProfileNameServer
  // stay zero.
  ULONG Version;
  ULONG64 Flags;
  PWSTR Domain;
  PWSTR NameServer;
  PWSTR SearchList;
  ULONG RegistrationEnabled;
  ULONG RegisterAdapterName;
  ULONG EnableLLMNR;
  ULONG QueryAdapterName;
  PWSTR ProfileNameServer;
};
// The documented x64 layout (DNS_INTERFACE_SETTINGS in netioapi.h), pinned so that a change of
// a member's type or order can't pass unseen: the function reads the record by offset.
static_assert(sizeof(void*) != 8 || sizeof(DnsInterfaceSettings) == 64);
// These two checks need no pointer-size condition, because no pointer comes before either member.
// Version takes 4 bytes and Flags is aligned to 8, so 4 bytes of padding put Flags at 8. Three
// 8-byte pointers then start at 16, four ULONGs at 40, and the last pointer at 56 ends the record
// at 64.
static_assert(offsetof(DnsInterfaceSettings, Version) == 0);
static_assert(offsetof(DnsInterfaceSettings, Flags) == 8);
static_assert(sizeof(void*) != 8 || offsetof(DnsInterfaceSettings, Domain) == 16);
static_assert(sizeof(void*) != 8 || offsetof(DnsInterfaceSettings, NameServer) == 24);
static_assert(sizeof(void*) != 8 || offsetof(DnsInterfaceSettings, SearchList) == 32);
static_assert(sizeof(void*) != 8 || offsetof(DnsInterfaceSettings, RegistrationEnabled) == 40);
static_assert(sizeof(void*) != 8 || offsetof(DnsInterfaceSettings, RegisterAdapterName) == 44);
static_assert(sizeof(void*) != 8 || offsetof(DnsInterfaceSettings, EnableLLMNR) == 48);
static_assert(sizeof(void*) != 8 || offsetof(DnsInterfaceSettings, QueryAdapterName) == 52);
static_assert(sizeof(void*) != 8 || offsetof(DnsInterfaceSettings, ProfileNameServer) == 56);
constexpr ULONG kDnsSettingsVersion1 = 1;
// Unlike the next two bits, this one names no member. It makes the call act on the interface's
// IPv6 settings, and without it the call acts on the IPv4 ones.
constexpr ULONG64 kDnsSettingIPv6 = 0x0001;
constexpr ULONG64 kDnsSettingNameServer = 0x0002;
constexpr ULONG64 kDnsSettingSearchList = 0x0004;
using SetInterfaceDnsSettingsFn = DWORD(WINAPI*)(GUID, const DnsInterfaceSettings*);

// The functions used, with the signatures of their declarations where mingw has them.
struct Functions {
  // Each pointer stays null when its lookup fails, so a method has to test the ones it uses before
  // calling them and return kMissing otherwise. A new function needs a member here, a load line in
  // the constructor and such a test.
  decltype(&::GetIpForwardTable2) GetIpForwardTable2 = nullptr;
  decltype(&::FreeMibTable) FreeMibTable = nullptr;
  decltype(&::GetIfEntry2) GetIfEntry2 = nullptr;
  decltype(&::InitializeIpInterfaceEntry) InitializeIpInterfaceEntry = nullptr;
  decltype(&::GetIpInterfaceEntry) GetIpInterfaceEntry = nullptr;
  decltype(&::SetIpInterfaceEntry) SetIpInterfaceEntry = nullptr;
  decltype(&::GetAdaptersAddresses) GetAdaptersAddresses = nullptr;
  decltype(&::ConvertInterfaceIndexToLuid) ConvertInterfaceIndexToLuid = nullptr;
  decltype(&::ConvertInterfaceLuidToGuid) ConvertInterfaceLuidToGuid = nullptr;
  decltype(&::GetUnicastIpAddressTable) GetUnicastIpAddressTable = nullptr;
  decltype(&::InitializeUnicastIpAddressEntry) InitializeUnicastIpAddressEntry = nullptr;
  decltype(&::CreateUnicastIpAddressEntry) CreateUnicastIpAddressEntry = nullptr;
  decltype(&::DeleteUnicastIpAddressEntry) DeleteUnicastIpAddressEntry = nullptr;
  decltype(&::InitializeIpForwardEntry) InitializeIpForwardEntry = nullptr;
  decltype(&::CreateIpForwardEntry2) CreateIpForwardEntry2 = nullptr;
  decltype(&::DeleteIpForwardEntry2) DeleteIpForwardEntry2 = nullptr;
  decltype(&::NotifyRouteChange2) NotifyRouteChange2 = nullptr;
  decltype(&::NotifyIpInterfaceChange) NotifyIpInterfaceChange = nullptr;
  decltype(&::CancelMibChangeNotify2) CancelMibChangeNotify2 = nullptr;
  SetInterfaceDnsSettingsFn SetInterfaceDnsSettings = nullptr;

  // Runs once, from Fn(). The library is never freed, so the pointers stay valid until the process
  // ends.
  Functions() {
    HMODULE dll = LoadLibraryExW(L"iphlpapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (dll == nullptr) dll = LoadLibraryW(L"iphlpapi.dll");
    // With no library all pointers stay null, and each wrapper then reports kMissing like one
    // whose single function is absent.
    if (dll == nullptr) return;
    load(dll, GetIpForwardTable2, "GetIpForwardTable2");
    load(dll, FreeMibTable, "FreeMibTable");
    load(dll, GetIfEntry2, "GetIfEntry2");
    load(dll, InitializeIpInterfaceEntry, "InitializeIpInterfaceEntry");
    load(dll, GetIpInterfaceEntry, "GetIpInterfaceEntry");
    load(dll, SetIpInterfaceEntry, "SetIpInterfaceEntry");
    load(dll, GetAdaptersAddresses, "GetAdaptersAddresses");
    load(dll, ConvertInterfaceIndexToLuid, "ConvertInterfaceIndexToLuid");
    load(dll, ConvertInterfaceLuidToGuid, "ConvertInterfaceLuidToGuid");
    load(dll, GetUnicastIpAddressTable, "GetUnicastIpAddressTable");
    load(dll, InitializeUnicastIpAddressEntry, "InitializeUnicastIpAddressEntry");
    load(dll, CreateUnicastIpAddressEntry, "CreateUnicastIpAddressEntry");
    load(dll, DeleteUnicastIpAddressEntry, "DeleteUnicastIpAddressEntry");
    load(dll, InitializeIpForwardEntry, "InitializeIpForwardEntry");
    load(dll, CreateIpForwardEntry2, "CreateIpForwardEntry2");
    load(dll, DeleteIpForwardEntry2, "DeleteIpForwardEntry2");
    load(dll, NotifyRouteChange2, "NotifyRouteChange2");
    load(dll, NotifyIpInterfaceChange, "NotifyIpInterfaceChange");
    load(dll, CancelMibChangeNotify2, "CancelMibChangeNotify2");
    load(dll, SetInterfaceDnsSettings, "SetInterfaceDnsSettings");
  }

  // F is deduced from the member passed in, so the address gets exactly that member's signature.
  // GetProcAddress gives null for an unknown name, and that null is stored as the sign of absence.
  // The step through void* avoids compiler warnings about casting between unrelated function
  // types.
  template <typename F>
  static void load(HMODULE dll, F& f, const char* name) {
    f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
  }
};

// The table is built on the first call. Initialization of a local static is thread-safe, so
// concurrent first callers see one finished table.
const Functions& Fn() {
  static const Functions functions;
  return functions;
}

// Differs from kNotFound and kFileNotFound, so a function the system lacks can't be mistaken for
// an adapter that no longer exists.
constexpr Code kMissing = ERROR_PROC_NOT_FOUND;

ADDRESS_FAMILY AddressFamily(Family f) { return f == Family::IPv4 ? AF_INET : AF_INET6; }

void toSockaddr(const Prefix& p, SOCKADDR_INET& out) {
  // Clears the port, the flow information and the IPv6 scope, which a Prefix doesn't carry.
  std::memset(&out, 0, sizeof out);
  if (p.family == Family::IPv4) {
    out.Ipv4.sin_family = AF_INET;
    std::memcpy(&out.Ipv4.sin_addr, p.bytes.data(), 4);
  } else {
    out.Ipv6.sin6_family = AF_INET6;
    std::memcpy(&out.Ipv6.sin6_addr, p.bytes.data(), 16);
  }
}

// The reverse of toSockaddr, with the length supplied by the caller. For IPv4 the last 12 bytes
// keep their zero initial value, which matters because Prefix equality compares all 16 bytes. An
// IPv6 scope id is dropped.
Prefix fromSockaddr(const SOCKADDR_INET& in, std::uint8_t length) {
  Prefix p;
  if (in.si_family == AF_INET) {
    p.family = Family::IPv4;
    std::memcpy(p.bytes.data(), &in.Ipv4.sin_addr, 4);
  } else {
    p.family = Family::IPv6;
    std::memcpy(p.bytes.data(), &in.Ipv6.sin6_addr, 16);
  }
  p.length = length;
  return p;
}

std::string utf8(const wchar_t* text) {
  if (text == nullptr) return {};
  // The length -1 makes the count include the terminating null: "Wi-Fi" gives 6, and the result is
  // cut back to 5 below. A count of 1 is an empty string and 0 is a failure, and both return an
  // empty result.
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// Passes an explicit length, so the count excludes a terminator; the wstring supplies its own
// after the last character. Empty text returns early because MultiByteToWideChar treats a length
// of 0 as an error.
std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// Gives the comma-separated form that SetDns hands over: "a" and "b" become "a,b". An empty list
// gives an empty string, not a null pointer.
std::wstring joinWide(const std::vector<std::string>& items) {
  std::string joined;
  for (const auto& item : items) joined += (joined.empty() ? "" : ",") + item;
  return wide(joined);
}

// The system's interface list, or an error code.
Code adapters(std::vector<unsigned char>& buf) {
  if (Fn().GetAdaptersAddresses == nullptr) return kMissing;
  // A starting size only. When it is too small, GetAdaptersAddresses writes the size it needs into
  // this variable and the next round resizes the buffer to that.
  ULONG size = 16 * 1024;
  // The list can grow between two calls, so even the reported size may be too small by the next
  // attempt. The bound keeps that from looping forever.
  for (int attempt = 0; attempt < 5; ++attempt) {
    buf.resize(size);
    ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER |
                  GAA_FLAG_INCLUDE_ALL_INTERFACES;
    ULONG r = Fn().GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                        reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
    if (r == ERROR_SUCCESS) return kSuccess;
    // No adapters is a success with an empty buffer, which eachAdapter takes as nothing to visit.
    // Callers then report their own ERROR_NOT_FOUND.
    if (r == ERROR_NO_DATA) {
      buf.clear();
      return kSuccess;
    }
    if (r != ERROR_BUFFER_OVERFLOW) return r;
  }
  return ERROR_BUFFER_OVERFLOW;
}

// Walks the linked records until each returns true. The records and the strings they point to live
// inside buf, so nothing taken from them may be used after buf is resized or destroyed.
template <typename F>
void eachAdapter(std::vector<unsigned char>& buf, F each) {
  if (buf.empty()) return;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a != nullptr; a = a->Next) {
    if (each(*a)) return;
  }
}

// Holds the callback at a fixed heap address that Windows passes back as the context pointer. The
// cancel function made in NotifyRoutes owns it.
struct RouteContext {
  std::function<void(std::uint8_t)> changed;
};
struct InterfaceContext {
  std::function<void()> changed;
};

// Called by Windows on a thread of its own, so changed must be ready to run concurrently with the
// rest of the program. The row is valid only during the call, so just the prefix length is passed
// on.
VOID WINAPI OnRouteChange(PVOID context, PMIB_IPFORWARD_ROW2 row, MIB_NOTIFICATION_TYPE) {
  if (row != nullptr) {
    static_cast<RouteContext*>(context)->changed(row->DestinationPrefix.PrefixLength);
  }
}

VOID WINAPI OnInterfaceChange(PVOID context, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE) {
  static_cast<InterfaceContext*>(context)->changed();
}

// Keeps no state of its own; calls go through the shared table from Fn(). Results are written to
// the output parameters only when a method returns success, so a caller must check the code before
// reading them.
class SystemTable : public IpHelper {
 public:
  Code ForwardTable(Family family, std::vector<Route>& routes) override {
    // FreeMibTable is checked before the table is fetched, since without it the table could not be
    // released afterwards.
    if (!Fn().GetIpForwardTable2 || !Fn().FreeMibTable) return kMissing;
    MIB_IPFORWARD_TABLE2* table = nullptr;
    Code code = Fn().GetIpForwardTable2(AddressFamily(family), &table);
    if (code != NO_ERROR) return code;
    // Rows are appended and the vector is not cleared, so earlier contents remain.
    for (ULONG i = 0; i < table->NumEntries; ++i) {
      const MIB_IPFORWARD_ROW2& row = table->Table[i];
      Route route;
      route.luid = row.InterfaceLuid.Value;
      route.index = row.InterfaceIndex;
      route.destination =
          fromSockaddr(row.DestinationPrefix.Prefix, row.DestinationPrefix.PrefixLength);
      // A next hop is a plain address, so it gets its family's full length. A Prefix built with
      // another length would not compare equal to it.
      route.nextHop = fromSockaddr(row.NextHop, family == Family::IPv4 ? 32 : 128);
      route.metric = row.Metric;
      routes.push_back(route);
    }
    Fn().FreeMibTable(table);
    return kSuccess;
  }

  Code InterfaceOperUp(Luid luid, bool& up) override {
    if (!Fn().GetIfEntry2) return kMissing;
    MIB_IF_ROW2 row;
    std::memset(&row, 0, sizeof row);
    // The LUID is the key GetIfEntry2 looks the row up by; the rest of the zeroed row is output.
    row.InterfaceLuid.Value = luid;
    Code code = Fn().GetIfEntry2(&row);
    if (code != NO_ERROR) return code;
    up = row.OperStatus == IfOperStatusUp;
    return kSuccess;
  }

  Code InterfaceMetric(Luid luid, Family family, std::uint32_t& metric) override {
    MIB_IPINTERFACE_ROW row;
    if (Code code = readInterface(luid, family, row); code != kSuccess) return code;
    metric = row.Metric;
    return kSuccess;
  }

  Code IndexOfName(const std::string& name, std::uint32_t& index) override {
    std::vector<unsigned char> buf;
    if (Code code = adapters(buf); code != kSuccess) return code;
    bool found = false;
    eachAdapter(buf, [&](const IP_ADAPTER_ADDRESSES& a) {
      // The comparison is exact, including upper and lower case. The first adapter that matches
      // ends the walk.
      if (utf8(a.FriendlyName) != name) return false;
      // IfIndex is 0 on an interface without IPv4, where only the IPv6 index identifies it.
      index = a.IfIndex != 0 ? a.IfIndex : a.Ipv6IfIndex;
      found = true;
      return true;
    });
    // ERROR_NOT_FOUND has the value of kNotFound, so callers can treat a name that isn't listed
    // like an adapter that is gone.
    return found ? kSuccess : ERROR_NOT_FOUND;
  }

  Code NameOfIndex(std::uint32_t index, std::string& name) override {
    std::vector<unsigned char> buf;
    if (Code code = adapters(buf); code != kSuccess) return code;
    bool found = false;
    eachAdapter(buf, [&](const IP_ADAPTER_ADDRESSES& a) {
      // Either index may match, because IndexOfName can return either one.
      if (a.IfIndex != index && a.Ipv6IfIndex != index) return false;
      name = utf8(a.FriendlyName);
      found = true;
      return true;
    });
    return found ? kSuccess : ERROR_NOT_FOUND;
  }

  Code IndexToLuid(std::uint32_t index, Luid& luid) override {
    if (!Fn().ConvertInterfaceIndexToLuid) return kMissing;
    NET_LUID out;
    Code code = Fn().ConvertInterfaceIndexToLuid(index, &out);
    if (code == NO_ERROR) luid = out.Value;
    return code;
  }

  Code SetInterface(Luid luid, Family family, const InterfaceSettings& s) override {
    if (!Fn().SetIpInterfaceEntry) return kMissing;
    MIB_IPINTERFACE_ROW row;
    // The current row is read first and only some members are changed, so the other settings of
    // the interface are written back as they were.
    if (Code code = readInterface(luid, family, row); code != kSuccess) return code;
    row.UseAutomaticMetric = s.useAutomaticMetric ? TRUE : FALSE;
    row.Metric = s.metric;
    row.NlMtu = s.mtu;
    // Depends on the settings' flag, not on the family argument, so the caller must set it for the
    // IPv6 row. With 0 transmits Windows skips duplicate-address detection, and new addresses
    // don't wait for it.
    if (s.ipv6) {
      row.RouterDiscoveryBehavior = RouterDiscoveryDisabled;
      row.DadTransmits = 0;
    }
    // SetIpInterfaceEntry refuses an IPv4 row whose site prefix length is not 0.
    if (family == Family::IPv4) row.SitePrefixLength = 0;
    return Fn().SetIpInterfaceEntry(&row);
  }

  Code UnicastAddresses(Luid luid, Family family, std::vector<Prefix>& addresses) override {
    if (!Fn().GetUnicastIpAddressTable || !Fn().FreeMibTable) return kMissing;
    MIB_UNICASTIPADDRESS_TABLE* table = nullptr;
    Code code = Fn().GetUnicastIpAddressTable(AddressFamily(family), &table);
    if (code != NO_ERROR) return code;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
      const MIB_UNICASTIPADDRESS_ROW& row = table->Table[i];
      // The system's table covers all interfaces, so rows of other adapters are filtered out by
      // LUID.
      if (row.InterfaceLuid.Value == luid) {
        addresses.push_back(fromSockaddr(row.Address, row.OnLinkPrefixLength));
      }
    }
    Fn().FreeMibTable(table);
    return kSuccess;
  }

  Code DeleteUnicastAddress(Luid luid, const Prefix& address) override {
    if (!Fn().DeleteUnicastIpAddressEntry) return kMissing;
    MIB_UNICASTIPADDRESS_ROW row;
    std::memset(&row, 0, sizeof row);
    // The address and the interface identify the entry to delete.
    toSockaddr(address, row.Address);
    row.InterfaceLuid.Value = luid;
    row.OnLinkPrefixLength = address.length;
    return Fn().DeleteUnicastIpAddressEntry(&row);
  }

  Code CreateUnicastAddress(Luid luid, const Prefix& address) override {
    if (!Fn().InitializeUnicastIpAddressEntry || !Fn().CreateUnicastIpAddressEntry) return kMissing;
    MIB_UNICASTIPADDRESS_ROW row;
    // Has to come before the assignments below, as it overwrites the row with defaults such as
    // unlimited lifetimes.
    Fn().InitializeUnicastIpAddressEntry(&row);
    toSockaddr(address, row.Address);
    row.InterfaceLuid.Value = luid;
    row.OnLinkPrefixLength = address.length;
    // Marks the address as usable at once instead of leaving it tentative while duplicate-address
    // detection runs.
    row.DadState = IpDadStatePreferred;
    return Fn().CreateUnicastIpAddressEntry(&row);
  }

  Code CreateRoute(const Route& route) override {
    if (!Fn().InitializeIpForwardEntry || !Fn().CreateIpForwardEntry2) return kMissing;
    MIB_IPFORWARD_ROW2 row;
    // Fills in defaults, including unlimited lifetimes, for the members fillRoute doesn't set, so
    // it must run first.
    Fn().InitializeIpForwardEntry(&row);
    fillRoute(route, row);
    return Fn().CreateIpForwardEntry2(&row);
  }

  Code DeleteRoute(const Route& route) override {
    if (!Fn().DeleteIpForwardEntry2) return kMissing;
    MIB_IPFORWARD_ROW2 row;
    std::memset(&row, 0, sizeof row);
    // The destination, the next hop and the interface identify the route, so they must be the same
    // as when it was created.
    fillRoute(route, row);
    return Fn().DeleteIpForwardEntry2(&row);
  }

  Code SetDns(Luid luid, Family family, const std::vector<std::string>& servers,
              const std::vector<std::string>& domains) override {
    if (!Fn().ConvertInterfaceLuidToGuid || !Fn().SetInterfaceDnsSettings) return kMissing;
    // The DNS call takes an interface GUID instead of a LUID, hence the conversion.
    NET_LUID netLuid;
    netLuid.Value = luid;
    GUID guid;
    if (Code code = Fn().ConvertInterfaceLuidToGuid(&netLuid, &guid); code != NO_ERROR) {
      return code;
    }
    // settings keeps bare pointers into these two strings, so they must stay alive and unchanged
    // until the call returns.
    std::wstring nameServers = joinWide(servers);
    std::wstring searchList = joinWide(domains);
    DnsInterfaceSettings settings;
    std::memset(&settings, 0, sizeof settings);
    settings.Version = kDnsSettingsVersion1;
    // Both bits are set even for empty lists, so an empty list replaces the old value instead of
    // leaving it in place. The flags come to 0x0006 for IPv4 and 0x0007 for IPv6.
    settings.Flags = kDnsSettingNameServer | kDnsSettingSearchList;
    if (family == Family::IPv6) settings.Flags |= kDnsSettingIPv6;
    settings.NameServer = nameServers.data();
    settings.SearchList = searchList.data();
    return Fn().SetInterfaceDnsSettings(guid, &settings);
  }

  Code NotifyRoutes(std::function<void(std::uint8_t)> changed,
                    std::function<void()>& cancel) override {
    if (!Fn().NotifyRouteChange2 || !Fn().CancelMibChangeNotify2) return kMissing;
    // Shared ownership lets the cancel closure be copied, as std::function requires. Windows holds
    // only the bare pointer, so cancel has to be called before its last copy is destroyed. It must
    // not be called from inside the callback, where it would wait for itself.
    auto context = std::make_shared<RouteContext>(RouteContext{std::move(changed)});
    HANDLE handle = nullptr;
    // AF_UNSPEC covers both families with one registration. FALSE asks for no initial
    // notification, so changed runs only for later changes.
    Code code = Fn().NotifyRouteChange2(AF_UNSPEC, OnRouteChange, context.get(), FALSE, &handle);
    if (code != NO_ERROR) return code;
    // CancelMibChangeNotify2 waits for callbacks in progress, so the context outlives them.
    cancel = [handle, context] { Fn().CancelMibChangeNotify2(handle); };
    return kSuccess;
  }

  Code NotifyInterfaces(std::function<void()> changed, std::function<void()>& cancel) override {
    if (!Fn().NotifyIpInterfaceChange || !Fn().CancelMibChangeNotify2) return kMissing;
    auto context = std::make_shared<InterfaceContext>(InterfaceContext{std::move(changed)});
    HANDLE handle = nullptr;
    Code code =
        Fn().NotifyIpInterfaceChange(AF_UNSPEC, OnInterfaceChange, context.get(), FALSE, &handle);
    // On failure nothing was registered: the context is freed on return and cancel is left as it
    // was.
    if (code != NO_ERROR) return code;
    cancel = [handle, context] { Fn().CancelMibChangeNotify2(handle); };
    return kSuccess;
  }

  std::string ErrorText(Code code) override {
    wchar_t* text = nullptr;
    // Windows allocates the text, which LocalFree releases below. Ignoring inserts matters because
    // some system messages contain placeholders such as %1, and no arguments are supplied for
    // them.
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (n > 0 && text != nullptr) out = utf8(text);
    if (text != nullptr) LocalFree(text);
    // System messages usually end in a line break, which would split a log line: "Element not
    // found.\r\n" becomes "Element not found."
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) {
      out.pop_back();
    }
    // Keeps the result from being empty for codes the system has no text for; code 1168 would read
    // "Windows error 1168".
    if (out.empty()) out = "Windows error " + std::to_string(code);
    return out;
  }

  std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
  void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }

 private:
  // Initializes the row, sets the family and LUID that select it, and lets the system fill in the
  // rest. The initialization must come first because it resets the whole row. InterfaceMetric and
  // SetInterface both start from this.
  static Code readInterface(Luid luid, Family family, MIB_IPINTERFACE_ROW& row) {
    if (!Fn().InitializeIpInterfaceEntry || !Fn().GetIpInterfaceEntry) return kMissing;
    Fn().InitializeIpInterfaceEntry(&row);
    row.Family = AddressFamily(family);
    row.InterfaceLuid.Value = luid;
    return Fn().GetIpInterfaceEntry(&row);
  }

  // Shared by CreateRoute and DeleteRoute, so a route is described the same way in both. It leaves
  // other members alone; the caller must have initialized or zeroed the row. When both LUID and
  // index are given, Windows goes by the LUID.
  static void fillRoute(const Route& route, MIB_IPFORWARD_ROW2& row) {
    row.InterfaceLuid.Value = route.luid;
    row.InterfaceIndex = route.index;
    toSockaddr(route.destination, row.DestinationPrefix.Prefix);
    row.DestinationPrefix.PrefixLength = route.destination.length;
    toSockaddr(route.nextHop, row.NextHop);
    row.Metric = route.metric;
  }
};

}  // namespace

std::unique_ptr<IpHelper> SystemIpHelper() { return std::make_unique<SystemTable>(); }

}  // namespace kestrune::service::winip

namespace kestrune::service {

// The network owns the IP Helper table but only borrows log, which must outlive it unless it is
// null.
std::unique_ptr<Network> SystemNetwork(Logger* log) {
  return std::make_unique<WindowsNetwork>(log, winip::SystemIpHelper());
}

}  // namespace kestrune::service
