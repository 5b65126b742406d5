#pragma once

// Windows pieces of the control channel shared by the transport, the identity check and tests.
#include <windows.h>

#include <string>

#include "core/common/error.h"

namespace kestrune::service {

// Who may open the pipe: all access for LocalSystem and the Administrators group, read and
// write for interactively logged-on users; nobody else (a protected list).
inline constexpr const wchar_t* kPipeSecurity = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GRGW;;;IU)";

// One server instance of the pipe: byte mode, 64 KiB buffers, overlapped.
HANDLE createPipeInstance(const std::wstring& name, PSECURITY_DESCRIPTOR sd, bool first);

std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

// what, ": " and the system's text for code.
Error WindowsError(const std::string& what, unsigned long code);

}  // namespace kestrune::service
