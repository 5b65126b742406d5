// The Windows commands against Wine's service control manager. The test program is its own
// service: started with "--serve" it runs the service command on test doubles.
#include "core/cmd/kestrune-vpn/service_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/bridge/dial.h"
#include "core/cmd/kestrune-vpn/logger.h"
#include "core/cmd/kestrune-vpn/scm_windows.h"
#include "core/cmd/kestrune-vpn/testing/scm_fake.h"
#include "core/service/protocol/transport_windows.h"
#include "core/service/testing/fakes.h"

namespace kestrune::vpn {
namespace {

using namespace std::chrono_literals;

// Shared by two processes: the copy started with --serve gets this name through testParts, and the
// test process dials it.
const char* kTestPipe = R"(\\.\pipe\kestrune-vpn-service-test)";

// Called in the test process and, through main(), in the process the service manager starts. The
// lambdas capture nothing and build new fakes at each call, so no state passes from one command to
// another.
ProgramParts testParts() {
  return ProgramParts{
      // An idle machine: no default interface, and a probe that finds no tunnel.
      [](service::Logger*) {
        auto network = std::make_unique<service::testing::FakeNetwork>();
        network->defaultName = "";
        return network;
      },
      [] {
        auto engine = std::make_shared<service::testing::FakeEngine>();
        engine->probeError = "no tunnel";
        return engine;
      },
      [](const Context&, const std::string&) -> Result<std::vector<asio::ip::address>> {
        return Error("no names");
      },
      [] { return std::string(kTestPipe); },
  };
}

// Closes the handle at the end of the scope, also when a failed ASSERT returns from the test
// early.
struct ScHandle {
  explicit ScHandle(SC_HANDLE h) : h(h) {}
  ~ScHandle() {
    if (h) CloseServiceHandle(h);
  }
  SC_HANDLE h;
};

// A failed query gives 0, which is no service state (SERVICE_STOPPED is 1), so waitFor can't take
// a failure for the state it waits for.
DWORD stateOf(SC_HANDLE service) {
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service, &status)) return 0;
  return status.dwCurrentState;
}

// Polls up to 100 times, 100 ms apart, so it gives up after about ten seconds. The state is read
// before each sleep, so a state already reached returns at once.
bool waitFor(SC_HANDLE service, DWORD state) {
  for (int i = 0; i < 100; ++i) {
    if (stateOf(service) == state) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

TEST(UninstallTest, RemovesOnlyWithFullAccessAndTellsDeniedFromNotInstalled) {
  // Taken from the system at run time, because the message's wording depends on the system and its
  // language.
  const std::string denied = SystemText(ERROR_ACCESS_DENIED);
  struct Case {
    const char* name;
    bool elevated;
    bool installed;
    DWORD openServiceError;
    std::string error;  // empty: success
    std::vector<std::string> calls;
  };
  // Without elevation the manager itself refuses the access asked for, so both of those rows end
  // with the same error whether or not the service exists. With elevation a missing service counts
  // as success, while a refused one is an error. "control 1" is SERVICE_CONTROL_STOP.
  const Case cases[] = {
      {"not elevated", false, true, 0, "connecting to the service manager: " + denied, {}},
      {"not elevated, nothing installed",
       false,
       false,
       0,
       "connecting to the service manager: " + denied,
       {}},
      {"elevated, nothing installed", true, false, 0, "", {}},
      {"elevated, installed", true, true, 0, "", {"control 1", "delete", "delete event source"}},
      {"elevated, the service refuses",
       true,
       true,
       ERROR_ACCESS_DENIED,
       "opening the service: " + denied,
       {}},
  };
  for (const Case& c : cases) {
    // A new fake for each row, so recorded calls and the handle count start from nothing.
    testing::FakeScm scm;
    scm.elevated = c.elevated;
    scm.installed = c.installed;
    scm.openServiceError = c.openServiceError;
    Result<void> removed = UninstallService(scm.Table());
    if (c.error.empty()) {
      // The streamed message is evaluated only when the check fails, so error() isn't read on a
      // success.
      EXPECT_TRUE(removed) << c.name << ": " << removed.error().text();
    } else {
      ASSERT_FALSE(removed) << c.name;
      EXPECT_EQ(removed.error().text(), c.error) << c.name;
    }
    // Comparing the whole list also fixes the order: stop, delete, then the event source. Rows
    // that fail must have changed nothing.
    EXPECT_EQ(scm.calls, c.calls) << c.name;
    // Above 0 would mean a leaked handle, below 0 one closed too often.
    EXPECT_EQ(scm.open, 0) << c.name << ": every handle is closed";
  }
}

TEST(WindowsCommandsTest, UninstallWithoutAServiceDoesNothing) {
  auto commands = WindowsCommands(testParts);
  EXPECT_TRUE(commands->Uninstall());
}

// The service manager didn't start this process, so the command must come back with an error
// instead of waiting for control requests.
TEST(WindowsCommandsTest, ServiceFromAConsoleCannotRun) {
  auto commands = WindowsCommands(testParts);
  Result<void> served = commands->Service();
  ASSERT_FALSE(served);
  EXPECT_FALSE(served.error().text().empty());
}

// Wine's manager creates the service but refuses delayed automatic start (error 124): the
// install stops there, the created service stays, and uninstall removes it.
TEST(WindowsCommandsTest, InstallAndUninstallAsFarAsWineGoes) {
  std::wstring self(MAX_PATH, L'\0');
  // The call returns the length without the terminator, so the resize cuts off the unused zeros
  // that would otherwise stay in the path.
  self.resize(GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
  // The result is judged only after the service has been looked at, since the install can fail
  // after creating it.
  Result<void> installed = InstallService(service::Narrow(self));
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  ASSERT_TRUE(manager.h);
  {
    ScHandle service(OpenServiceW(manager.h, L"KestruneVPN", SERVICE_QUERY_CONFIG));
    ASSERT_TRUE(service.h) << "the service was created";
    // The strings that config points to are written into this same buffer, behind the structure,
    // so it must outlive every use of config. The call never needs more than 8 KB, so one attempt
    // is enough.
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    ASSERT_TRUE(QueryServiceConfigW(service.h, config, DWORD(buffer.size()), &needed));
    EXPECT_EQ(config->dwStartType, DWORD(SERVICE_AUTO_START));
    EXPECT_EQ(config->dwErrorControl, DWORD(SERVICE_ERROR_IGNORE));
    EXPECT_EQ(service::Narrow(config->lpDisplayName), "Kestrune VPN");
    const std::string path = service::Narrow(config->lpBinaryPathName);
    // Eight characters: the space and the seven letters of the argument.
    EXPECT_EQ(path.substr(path.size() - 8), " service") << path;
  }
  // Both outcomes pass, but a failure must come from the delayed start and from no other step.
  if (!installed) {
    // What Wine can't do; on Windows the install goes through.
    EXPECT_NE(installed.error().text().find("delaying the service's start"), std::string::npos)
        << installed.error().text();
  }
  // A second install updates the existing service: only its binary path changes.
  Result<void> again = InstallService(R"(C:\Program Files\Kestrune\kestrune-vpn.exe)");
  {
    // The inner scope closes this handle before the uninstall. Windows removes a deleted service
    // only once its last handle is closed, so one left open could let the final OpenServiceW still
    // find it.
    ScHandle service(OpenServiceW(manager.h, L"KestruneVPN", SERVICE_QUERY_CONFIG));
    ASSERT_TRUE(service.h);
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    ASSERT_TRUE(QueryServiceConfigW(service.h, config, DWORD(buffer.size()), &needed));
    // The quotes go around the program only, and the argument follows outside them. Unquoted, the
    // space in "Program Files" would make the end of the program's path ambiguous.
    EXPECT_EQ(service::Narrow(config->lpBinaryPathName),
              R"("C:\Program Files\Kestrune\kestrune-vpn.exe" service)");
    EXPECT_EQ(service::Narrow(config->lpDisplayName), "Kestrune VPN");
    EXPECT_EQ(config->dwStartType, DWORD(SERVICE_AUTO_START));
  }
  // The new path names no program, so the start at the end fails (if Wine's manager got that
  // far); the update itself went through.
  ASSERT_FALSE(again);
  // rfind with position 0 can match only at the start, so this tests for a prefix: the error must
  // begin with the name of the step that failed.
  EXPECT_TRUE(again.error().text().rfind("setting the failure actions", 0) == 0 ||
              again.error().text().rfind("starting the service", 0) == 0)
      << again.error().text();
  EXPECT_TRUE(UninstallService());
  ScHandle gone(OpenServiceW(manager.h, L"KestruneVPN", SERVICE_QUERY_STATUS));
  EXPECT_FALSE(gone.h) << "uninstall deleted the service";
}

TEST(WindowsCommandsTest, TheServiceHandlerServesUnderTheServiceManager) {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
  // The single argument sends the started copy into the service branch of main() instead of the
  // tests.
  std::wstring command = L"\"" + self + L"\" --serve";
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  ASSERT_TRUE(manager.h);
  // Registered directly, because the command line needs --serve and the service should start only
  // when asked. The call fails if the name is still registered, so earlier tests must have removed
  // theirs.
  ScHandle service(CreateServiceW(manager.h, L"KestruneVPN", L"Kestrune VPN", SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                  SERVICE_ERROR_IGNORE, command.c_str(), nullptr, nullptr, nullptr,
                                  nullptr, nullptr));
  ASSERT_TRUE(service.h) << SystemText(GetLastError());
  ASSERT_TRUE(StartServiceW(service.h, 0, nullptr)) << SystemText(GetLastError());
  // StartServiceW can return while the service is still starting, hence the wait.
  EXPECT_TRUE(waitFor(service.h, SERVICE_RUNNING));

  // Dialled once without a retry: a service that reports running must already have its pipe open.
  auto conn = service::Dial(kTestPipe);
  ASSERT_TRUE(conn) << conn.error().text();
  std::string line;
  char chunk[256];
  // A read may bring only part of the line, so chunks are joined until the newline arrives. An
  // error or an end before that fails the test.
  while (line.find('\n') == std::string::npos) {
    auto n = (*conn)->Read(chunk, sizeof chunk);
    ASSERT_TRUE(n && *n > 0);
    line.append(chunk, *n);
  }
  // The client has sent nothing: the service reports its state by itself on connecting.
  EXPECT_EQ(line, "{\"event\":\"status\",\"status\":{\"state\":\"disconnected\"}}\n");
  (*conn)->Close();

  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service.h, SERVICE_CONTROL_STOP, &status));
  EXPECT_TRUE(waitFor(service.h, SERVICE_STOPPED));
  // The status filled in by ControlService dates from the stop request, so the exit code is read
  // again after the stop.
  ASSERT_TRUE(QueryServiceStatus(service.h, &status));
  EXPECT_EQ(status.dwWin32ExitCode, 0u);
  EXPECT_FALSE(service::Dial(kTestPipe)) << "the pipe is closed once the service stopped";
  EXPECT_TRUE(DeleteService(service.h));
}

}  // namespace
}  // namespace kestrune::vpn

int main(int argc, char** argv) {
  // Checked before GoogleTest sees the arguments. The exact count keeps a run with further test
  // flags out of the service branch.
  if (argc == 2 && std::string(argv[1]) == "--serve") {
    auto commands = kestrune::vpn::WindowsCommands(kestrune::vpn::testParts);
    return commands->Service() ? 0 : 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
