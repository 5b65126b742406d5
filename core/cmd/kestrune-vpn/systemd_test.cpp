#include "core/cmd/kestrune-vpn/systemd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kestrune::vpn {
namespace {

namespace fs = std::filesystem;

class RecordingSystemctl : public Systemctl {
 public:
  Result<void> Run(const std::vector<std::string>& args) override {
    std::string call;
    for (const std::string& a : args) call += (call.empty() ? "" : " ") + a;
    calls.push_back(call);
    if (call == failing) return Error("systemctl " + call + ": Access denied");
    return ok();
  }
  std::vector<std::string> calls;
  std::string failing;
};

class SystemdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kestrune-systemd-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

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
  ASSERT_TRUE(installUnit(systemctl_, dir_.string(), "/opt/kestrune/bin/kestrune-vpn"));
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
            "\n"
            "[Install]\n"
            "WantedBy=multi-user.target\n");
  EXPECT_EQ(fs::status(dir_ / "kestrune-vpn.service").permissions(), fs::perms(0644));
  EXPECT_EQ(systemctl_.calls,
            (std::vector<std::string>{"daemon-reload", "enable kestrune-vpn.service",
                                      "reset-failed kestrune-vpn.service",
                                      "start kestrune-vpn.service"}));
}

TEST_F(SystemdTest, InstallingAgainStopsTheServiceAndRewritesItsPath) {
  ASSERT_TRUE(installUnit(systemctl_, dir_.string(), "/old/kestrune-vpn"));
  systemctl_.calls.clear();
  ASSERT_TRUE(installUnit(systemctl_, dir_.string(), "/new place/kestrune-vpn"));
  EXPECT_NE(unit().find("ExecStart=\"/new place/kestrune-vpn\" service\n"), std::string::npos);
  EXPECT_EQ(systemctl_.calls.front(), "stop kestrune-vpn.service");
  EXPECT_EQ(systemctl_.calls.back(), "start kestrune-vpn.service");
}

TEST_F(SystemdTest, AFailingStepEndsTheCommandWithItsError) {
  ASSERT_TRUE(installUnit(systemctl_, dir_.string(), "/old/kestrune-vpn"));
  systemctl_.failing = "stop kestrune-vpn.service";
  Result<void> again = installUnit(systemctl_, dir_.string(), "/new/kestrune-vpn");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "systemctl stop kestrune-vpn.service: Access denied");
  EXPECT_NE(unit().find("/old/kestrune-vpn"), std::string::npos) << "the unit stays as it was";

  systemctl_.failing = "start kestrune-vpn.service";
  Result<void> started = installUnit(systemctl_, dir_.string(), "/new/kestrune-vpn");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), "systemctl start kestrune-vpn.service: Access denied");

  Result<void> relative = installUnit(systemctl_, dir_.string(), "kestrune-vpn");
  EXPECT_FALSE(relative);
}

TEST_F(SystemdTest, UninstallStopsDisablesAndRemoves) {
  ASSERT_TRUE(uninstallUnit(systemctl_, dir_.string()));
  EXPECT_TRUE(systemctl_.calls.empty()) << "nothing installed: nothing to do";

  ASSERT_TRUE(installUnit(systemctl_, dir_.string(), "/opt/kestrune-vpn"));
  systemctl_.calls.clear();
  systemctl_.failing = "disable kestrune-vpn.service";
  EXPECT_FALSE(uninstallUnit(systemctl_, dir_.string()));
  EXPECT_TRUE(fs::exists(dir_ / "kestrune-vpn.service"));

  systemctl_.calls.clear();
  systemctl_.failing = "daemon-reload";  // after the removal: not an error of the command
  ASSERT_TRUE(uninstallUnit(systemctl_, dir_.string()));
  EXPECT_FALSE(fs::exists(dir_ / "kestrune-vpn.service"));
  EXPECT_EQ(systemctl_.calls,
            (std::vector<std::string>{"stop kestrune-vpn.service", "disable kestrune-vpn.service",
                                      "daemon-reload"}));
}

TEST(ExecStartPathTest, QuotesAndEscapesWhatSystemdWouldReadOtherwise) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : {
           Case{"/usr/bin/kestrune-vpn", "/usr/bin/kestrune-vpn"},
           Case{"/opt/my apps/kestrune-vpn", "\"/opt/my apps/kestrune-vpn\""},
           Case{"/opt/100%/$HOME/vpn", "\"/opt/100%%/$$HOME/vpn\""},
           Case{"/opt/a\"b\\c", "\"/opt/a\\\"b\\\\c\""},
       }) {
    Result<std::string> got = execStartPath(c.in);
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(*got, c.out) << c.in;
  }
  EXPECT_FALSE(execStartPath("/opt/a\nExecStartPre=/bin/evil"));
  EXPECT_FALSE(execStartPath("relative/kestrune-vpn"));
}

}  // namespace
}  // namespace kestrune::vpn
