#pragma once

#include <windows.h>

#include <string>

#include "core/common/result.h"

namespace kestrune::engine::tun {

// The functions of wintun.dll the device uses, as its documentation declares them, loaded at
// run time from the program's folder.
struct WintunApi {
  using Adapter = void*;
  using Session = void*;

  Adapter(WINAPI* CreateAdapter)(LPCWSTR name, LPCWSTR tunnelType, const GUID* requestedGuid);
  Adapter(WINAPI* OpenAdapter)(LPCWSTR name);
  void(WINAPI* CloseAdapter)(Adapter adapter);
  Session(WINAPI* StartSession)(Adapter adapter, DWORD capacity);
  void(WINAPI* EndSession)(Session session);
  HANDLE(WINAPI* GetReadWaitEvent)(Session session);
  BYTE*(WINAPI* ReceivePacket)(Session session, DWORD* packetSize);
  void(WINAPI* ReleaseReceivePacket)(Session session, const BYTE* packet);
  BYTE*(WINAPI* AllocateSendPacket)(Session session, DWORD packetSize);
  void(WINAPI* SendPacket)(Session session, const BYTE* packet);

  HMODULE module = nullptr;

  // Loads wintun.dll from the folder of the running program (or the system folder).
  static Result<WintunApi> load();
  void unload();
};

}  // namespace kestrune::engine::tun
