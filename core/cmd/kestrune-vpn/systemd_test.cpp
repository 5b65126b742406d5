// The systemd unit's text and its install and removal against a recording systemctl.
#include "core/cmd/kestrune-vpn/systemd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kestrune::vpn {
namespace {

namespace fs = std::filesystem;

// Notes each call as one line, so {"stop", "kestrune-vpn.service"} becomes "stop
// kestrune-vpn.service". A test makes one step fail by setting failing to that whole line.
class RecordingSystemctl : public Systemctl {
 public:
  Result<void> Run(const std::vector<std::string>& args) override {
    std::string call;
    for (const std::string& a : args) call += (call.empty() ? "" : " ") + a;
    // Noted before the failure check, so a call that fails is in the list too.
    calls.push_back(call);
    if (call == failing) return Error("systemctl " + call + ": Access denied");
    return ok();
  }
  std::vector<std::string> calls;
  std::string failing;
};

// The functions take the unit directory as a parameter, so these tests write to a temporary one
// and need neither root nor a running systemd.
class SystemdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart. Tests within one process
    // reuse the name, which works because TearDown removes the directory.
    dir_ = fs::temp_directory_path() / ("kestrune-systemd-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Gives an empty string when there is no unit file, so a missing unit shows up as a failed
  // comparison.
  std::string unit() const {
    std::ifstream in(dir_ / "kestrune-vpn.service");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  RecordingSystemctl systemctl_;
};

TEST_F(SystemdTest, InstallWritesEnablesAndStartsTheUnit) {
  ASSERT_TRUE(InstallUnit(systemctl_, dir_.string(), "/opt/kestrune/bin/kestrune-vpn"));
  // The whole text is compared, so a change to the confinement lines, the capabilities or their
  // order has to be made here as well.
  EXPECT_EQ(unit(),
            "[Unit]\n"
            "Description=Kestrune VPN\n"
            "# Runs the Kestrune app's VPN connection.\n"
            "After=network.target\n"
            "StartLimitIntervalSec=86400\n"
            "StartLimitBurst=3\n"
            "\n"
            "[Service]\n"
            "Type=notify\n"
            "ExecStart=/opt/kestrune/bin/kestrune-vpn service\n"
            "Restart=on-abnormal\n"
            "RestartSec=5\n"
            "TimeoutStopSec=30\n"
            "LimitNOFILE=65536\n"
            "SyslogIdentifier=KestruneVPN\n"
            "CapabilityBoundingSet=CAP_NET_ADMIN CAP_NET_RAW\n"
            "NoNewPrivileges=yes\n"
            "ProtectSystem=strict\n"
            "ReadWritePaths=/proc/sys/net/ipv6/conf\n"
            "RuntimeDirectory=kestrune\n"
            "RuntimeDirectoryMode=0755\n"
            "ProtectHome=yes\n"
            "PrivateTmp=yes\n"
            "PrivateMounts=yes\n"
            "DevicePolicy=closed\n"
            "DeviceAllow=/dev/net/tun rw\n"
            "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
            "SystemCallFilter=@system-service\n"
            "SystemCallErrorNumber=EPERM\n"
            "SystemCallArchitectures=native\n"
            "ProtectKernelTunables=yes\n"
            "ProtectKernelModules=yes\n"
            "ProtectKernelLogs=yes\n"
            "ProtectControlGroups=yes\n"
            "ProtectClock=yes\n"
            "ProtectHostname=yes\n"
            "ProtectProc=invisible\n"
            "RestrictNamespaces=yes\n"
            "LockPersonality=yes\n"
            "MemoryDenyWriteExecute=yes\n"
            "RestrictRealtime=yes\n"
            "RestrictSUIDSGID=yes\n"
            "UMask=0077\n"
            "\n"
            "[Install]\n"
            "WantedBy=multi-user.target\n");
  // The mode is set on the temporary file and survives the rename, so it doesn't depend on the
  // umask of whoever installs.
  EXPECT_EQ(fs::status(dir_ / "kestrune-vpn.service").permissions(), fs::perms(0644));
  // There is no "stop" here: InstallUnit stops the service only when it finds a unit file, and
  // this directory started out empty.
  EXPECT_EQ(systemctl_.calls,
            (std::vector<std::string>{"daemon-reload", "enable kestrune-vpn.service",
                                      "reset-failed kestrune-vpn.service",
                                      "start kestrune-vpn.service"}));
}

TEST_F(SystemdTest, InstallingAgainStopsTheServiceAndRewritesItsPath) {
  ASSERT_TRUE(InstallUnit(systemctl_, dir_.string(), "/old/kestrune-vpn"));
  // Drops the calls of the first install, so that front() below is the first call of the second.
  systemctl_.calls.clear();
  ASSERT_TRUE(InstallUnit(systemctl_, dir_.string(), "/new place/kestrune-vpn"));
  // The space in the path puts the whole path in quotes, and the argument stays outside them as a
  // word of its own.
  EXPECT_NE(unit().find("ExecStart=\"/new place/kestrune-vpn\" service\n"), std::string::npos);
  EXPECT_EQ(systemctl_.calls.front(), "stop kestrune-vpn.service");
  EXPECT_EQ(systemctl_.calls.back(), "start kestrune-vpn.service");
}

TEST_F(SystemdTest, AFailingStepEndsTheCommandWithItsError) {
  ASSERT_TRUE(InstallUnit(systemctl_, dir_.string(), "/old/kestrune-vpn"));
  // The stop comes before the new text is written, so its failure must leave the old unit in
  // place.
  systemctl_.failing = "stop kestrune-vpn.service";
  Result<void> again = InstallUnit(systemctl_, dir_.string(), "/new/kestrune-vpn");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "systemctl stop kestrune-vpn.service: Access denied");
  EXPECT_NE(unit().find("/old/kestrune-vpn"), std::string::npos) << "the unit stays as it was";

  // The start is the last step, so by this failure the unit has been rewritten and enabled.
  // Setting failing anew also lets the stop succeed this time.
  systemctl_.failing = "start kestrune-vpn.service";
  Result<void> started = InstallUnit(systemctl_, dir_.string(), "/new/kestrune-vpn");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), "systemctl start kestrune-vpn.service: Access denied");

  // The path is checked while the text is built, before the unit is touched or systemctl runs.
  Result<void> relative = InstallUnit(systemctl_, dir_.string(), "kestrune-vpn");
  EXPECT_FALSE(relative);
}

TEST_F(SystemdTest, UninstallStopsDisablesAndRemoves) {
  ASSERT_TRUE(UninstallUnit(systemctl_, dir_.string()));
  EXPECT_TRUE(systemctl_.calls.empty()) << "nothing installed: nothing to do";

  ASSERT_TRUE(InstallUnit(systemctl_, dir_.string(), "/opt/kestrune-vpn"));
  systemctl_.calls.clear();
  // Disabling comes after the stop and before the removal. The file must survive the failure,
  // because a later uninstall does nothing without it.
  systemctl_.failing = "disable kestrune-vpn.service";
  EXPECT_FALSE(UninstallUnit(systemctl_, dir_.string()));
  EXPECT_TRUE(fs::exists(dir_ / "kestrune-vpn.service"));

  systemctl_.calls.clear();
  systemctl_.failing = "daemon-reload";  // after the removal: not an error of the command
  ASSERT_TRUE(UninstallUnit(systemctl_, dir_.string()));
  EXPECT_FALSE(fs::exists(dir_ / "kestrune-vpn.service"));
  // The retry runs every step again, including the stop that had already succeeded.
  EXPECT_EQ(systemctl_.calls,
            (std::vector<std::string>{"stop kestrune-vpn.service", "disable kestrune-vpn.service",
                                      "daemon-reload"}));
}

TEST(ExecStartPathTest, QuotesAndEscapesWhatSystemdWouldReadOtherwise) {
  struct Case {
    std::string in, out;
  };
  // A space only forces the quotes. In the third path "%" becomes "%%" and "$" becomes "$$", and
  // both also force quotes. In the last one the quote and the backslash each get a backslash in
  // front, inside the outer quotes.
  for (const Case& c : {
           Case{"/usr/bin/kestrune-vpn", "/usr/bin/kestrune-vpn"},
           Case{"/opt/my apps/kestrune-vpn", "\"/opt/my apps/kestrune-vpn\""},
           Case{"/opt/100%/$HOME/vpn", "\"/opt/100%%/$$HOME/vpn\""},
           Case{"/opt/a\"b\\c", "\"/opt/a\\\"b\\\\c\""},
       }) {
    Result<std::string> got = ExecStartPath(c.in);
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(*got, c.out) << c.in;
  }
  // A line break would end ExecStart and turn the rest into a directive of its own. Control
  // characters are therefore refused, not escaped.
  EXPECT_FALSE(ExecStartPath("/opt/a\nExecStartPre=/bin/evil"));
  EXPECT_FALSE(ExecStartPath("relative/kestrune-vpn"));
}

// systemd's own rating of the installed unit's confinement, printed: the figure is for reading,
// the level word (PERFECT, SAFE, OK, MEDIUM, EXPOSED, UNSAFE) must stay OK or better.
TEST_F(SystemdTest, TheUnitRatesOkOrBetterInSystemdsSecurityAnalysis) {
  ASSERT_TRUE(InstallUnit(systemctl_, dir_.string(), "/opt/kestrune/bin/kestrune-vpn"));
  // Run from the unit's directory so the file is found by its bare name. The offline mode rates
  // the file itself rather than a loaded service, and 2>&1 brings the tool's errors into the
  // output shown on failure.
  const std::string command = "cd '" + dir_.string() +
                              "' && systemd-analyze security --offline=true --no-pager "
                              "kestrune-vpn.service 2>&1";
  // Only starting the shell can fail here. A missing systemd-analyze shows up later, as a non-zero
  // exit status from pclose.
  FILE* analysis = ::popen(command.c_str(), "r");
  ASSERT_NE(analysis, nullptr);
  std::string output;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, analysis)) output.append(chunk, n);
  // The output has been read to its end by now, so the tool can't be stuck on a full pipe while
  // pclose waits for it.
  ASSERT_EQ(::pclose(analysis), 0) << output;
  const std::string marker = "Overall exposure level for kestrune-vpn.service: ";
  const std::size_t at = output.find(marker);
  ASSERT_NE(at, std::string::npos) << output;
  // Two words follow the marker, the figure and then the level: "4.2 OK" would give "4.2" and
  // "OK". Whatever comes after them is ignored.
  std::istringstream verdict(output.substr(at + marker.size()));
  std::string figure, level;
  verdict >> figure >> level;
  std::printf("systemd-analyze security: exposure %s %s\n", figure.c_str(), level.c_str());
  EXPECT_TRUE(level == "PERFECT" || level == "SAFE" || level == "OK") << output;
}

}  // namespace
}  // namespace kestrune::vpn
