// Who is connected, on Windows: the user and elevation of the client process's token.
#include <windows.h>
// windows.h first: the headers below depend on it.
#include <sddl.h>

#include <vector>

#include "core/service/protocol/peer.h"
#include "core/service/protocol/transport.h"
#include "core/service/protocol/transport_windows.h"

namespace kestrune::service {
namespace {

// Closes a handle on every path out.
struct Owned {
  HANDLE h = nullptr;
  ~Owned() {
    if (h != nullptr) CloseHandle(h);
  }
};

}  // namespace

Result<Peer> PeerOf(Conn& conn) {
  std::optional<NativeHandle> pipe = conn.Handle();
  if (!pipe) return Error("can't tell who is connected");

  ULONG pid = 0;
  if (!GetNamedPipeClientProcessId(*pipe, &pid)) {
    return WindowsError("GetNamedPipeClientProcessId", GetLastError());
  }
  // Limited query access to the process is enough for opening its token.
  Owned process{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)};
  if (process.h == nullptr) return WindowsError("OpenProcess", GetLastError());
  Owned token;
  if (!OpenProcessToken(process.h, TOKEN_QUERY, &token.h)) {
    // Put back to null so the destructor has nothing to close after the failed call.
    token.h = nullptr;
    return WindowsError("OpenProcessToken", GetLastError());
  }

  DWORD size = 0;
  // Sizing call: with no buffer it fails by design and only stores the needed byte count in size,
  // so its result is ignored and a size still at 0 marks a real failure.
  GetTokenInformation(token.h, TokenUser, nullptr, 0, &size);
  if (size == 0) return WindowsError("GetTokenInformation", GetLastError());
  // TOKEN_USER sits at the start of this buffer and its Sid points further into it, so user must
  // stay alive until the SID has been turned into text.
  std::vector<unsigned char> user(size);
  if (!GetTokenInformation(token.h, TokenUser, user.data(), size, &size)) {
    return WindowsError("GetTokenInformation", GetLastError());
  }
  wchar_t* sid = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
    return WindowsError("ConvertSidToStringSid", GetLastError());
  }
  // ConvertSidToStringSidW allocated the string, so it is copied out before LocalFree releases it.
  std::string text = Narrow(sid);
  LocalFree(sid);

  TOKEN_ELEVATION elevation{};
  if (!GetTokenInformation(token.h, TokenElevation, &elevation, sizeof elevation, &size)) {
    return WindowsError("GetTokenInformation", GetLastError());
  }
  return Peer{text, elevation.TokenIsElevated != 0};
}

}  // namespace kestrune::service
