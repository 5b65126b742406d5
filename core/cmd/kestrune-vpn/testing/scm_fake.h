/*
 * Answers the service manager's calls from memory, so code written against ScmCalls can be tested
 * without a real manager. A test sets the fields, passes on Table(), then reads the recorded calls
 * and the count of open handles. The table's functions point back to the FakeScm, which must
 * outlive them and stay in place.
 */
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/cmd/kestrune-vpn/scm_windows.h"

namespace kestrune::vpn::testing {

// A service control manager that grants what it would grant an elevated process, or a process
// that is not elevated (which may connect and query, but not change or remove services).
struct FakeScm {
  bool elevated = true;
  bool installed = true;
  DWORD openServiceError = 0;  // other than "does not exist"
  DWORD state = SERVICE_RUNNING;
  // Holds only the calls that change something; opening, querying and closing are left out.
  std::vector<std::string> calls;
  int open = 0;

  ScmCalls Table() {
    // The numbers only have to differ from null; Windows never sees these handles.
    const auto handle = [this](std::uintptr_t n) {
      ++open;
      return reinterpret_cast<SC_HANDLE>(n);
    };
    const auto deny = [](DWORD error) -> SC_HANDLE {
      // Set as the real calls do, since a null handle alone doesn't tell the reason.
      SetLastError(error);
      return nullptr;
    };
    return ScmCalls{
        [this, handle, deny](DWORD access) {
          const DWORD unelevated = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE |
                                   SC_MANAGER_QUERY_LOCK_STATUS | STANDARD_RIGHTS_READ;
          // One right beyond the list is enough for a refusal: SC_MANAGER_CONNECT alone passes,
          // SC_MANAGER_ALL_ACCESS doesn't.
          if (!elevated && (access & ~unelevated) != 0) return deny(ERROR_ACCESS_DENIED);
          return handle(1);
        },
        [this, handle, deny](SC_HANDLE, const wchar_t* name, DWORD access) {
          // Tested before the rights, so a missing service is reported as missing to any caller.
          if (!installed || std::wstring(name) != L"KestruneVPN") {
            return deny(ERROR_SERVICE_DOES_NOT_EXIST);
          }
          if (openServiceError != 0) return deny(openServiceError);
          const DWORD unelevated = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS |
                                   SERVICE_INTERROGATE | SERVICE_ENUMERATE_DEPENDENTS |
                                   READ_CONTROL;
          if (!elevated && (access & ~unelevated) != 0) return deny(ERROR_ACCESS_DENIED);
          return handle(2);
        },
        [this](SC_HANDLE, SERVICE_STATUS* status) {
          status->dwCurrentState = state;
          return TRUE;
        },
        [this](SC_HANDLE, DWORD control, SERVICE_STATUS* status) {
          calls.push_back("control " + std::to_string(control));
          // The caller is told the stop is pending, while the next query already finds the service
          // stopped.
          state = SERVICE_STOPPED;
          status->dwCurrentState = SERVICE_STOP_PENDING;
          return TRUE;
        },
        [this](SC_HANDLE) {
          calls.push_back("delete");
          return TRUE;
        },
        [this](SC_HANDLE) {
          --open;
          return TRUE;
        },
        [this] {
          calls.push_back("delete event source");
          return LSTATUS(ERROR_SUCCESS);
        },
    };
  }
};

}  // namespace kestrune::vpn::testing
