/*
 * Loads wintun.dll at run time and fills a table of function pointers from its exports. A
 * successful load returns a table with each pointer set and the module handle beside them; a
 * failed one returns an error and leaves no module loaded. The caller of a successful load owes
 * one unload, after its last call through the pointers.
 */
#include "core/engine/tun/wintun_api.h"

namespace kestrune::engine::tun {
namespace {

template <typename F>
bool resolve(HMODULE module, const char* name, F& out) {
  // F comes from the field passed in, so that field's declaration must match the export's
  // signature and calling convention; the cast checks neither.
  out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return out != nullptr;
}

}  // namespace

Result<WintunApi> WintunApi::load() {
  WintunApi api{};
  // Only the program's own folder and System32: never the current directory or PATH.
  api.module = LoadLibraryExW(L"wintun.dll", nullptr,
                              LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!api.module) {
    return Error("wintun: wintun.dll not loaded (error " + std::to_string(GetLastError()) + ")");
  }
  // The chain stops at the first missing export, and a partly filled table is not returned.
  bool found = resolve(api.module, "WintunCreateAdapter", api.CreateAdapter) &&
               resolve(api.module, "WintunOpenAdapter", api.OpenAdapter) &&
               resolve(api.module, "WintunCloseAdapter", api.CloseAdapter) &&
               resolve(api.module, "WintunStartSession", api.StartSession) &&
               resolve(api.module, "WintunEndSession", api.EndSession) &&
               resolve(api.module, "WintunGetReadWaitEvent", api.GetReadWaitEvent) &&
               resolve(api.module, "WintunReceivePacket", api.ReceivePacket) &&
               resolve(api.module, "WintunReleaseReceivePacket", api.ReleaseReceivePacket) &&
               resolve(api.module, "WintunAllocateSendPacket", api.AllocateSendPacket) &&
               resolve(api.module, "WintunSendPacket", api.SendPacket);
  if (!found) {
    FreeLibrary(api.module);
    return Error("wintun: wintun.dll lacks a function");
  }
  return api;
}

void WintunApi::unload() {
  if (module) FreeLibrary(module);
  // Makes a second unload of this object do nothing; copies of the struct keep their own handle.
  module = nullptr;
}

}  // namespace kestrune::engine::tun
