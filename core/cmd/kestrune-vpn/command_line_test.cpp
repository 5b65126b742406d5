// The command words, the usage line and the exit codes.
#include <gtest/gtest.h>

#include <sstream>

#include "core/cmd/kestrune-vpn/commands.h"

namespace kestrune::vpn {
namespace {

// Notes each call as its word and a semicolon, so calls shows which commands ran and how often.
// Once failure is set, each command returns that text as its error but is still noted.
class RecordingCommands : public Commands {
 public:
  Result<void> Install() override { return called("install"); }
  Result<void> Uninstall() override { return called("uninstall"); }
  Result<void> Service() override { return called("service"); }
  Result<void> Run() override { return called("run"); }

  std::string calls;
  std::optional<std::string> failure;

 private:
  Result<void> called(const std::string& name) {
    calls += name + ";";
    if (failure) return Error(*failure);
    return ok();
  }
};

TEST(CommandLineTest, WrongArgumentsPrintTheUsageAndExit2) {
  // In turn: no word, an unknown word, wrong case (words match exactly), an empty word, a known
  // word with an extra one, and a known word given twice.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"start"}, {"Install"}, {""}, {"install", "now"}, {"run", "run"}}) {
    RecordingCommands commands;
    std::ostringstream err;
    EXPECT_EQ(CommandLine(args, commands, err), 2);
    EXPECT_EQ(err.str(), "usage: kestrune-vpn install|uninstall|service|run\n");
    EXPECT_EQ(commands.calls, "") << "no command runs";
  }
}

TEST(CommandLineTest, EachWordRunsItsCommand) {
  for (const std::string word : {"install", "uninstall", "service", "run"}) {
    RecordingCommands commands;
    std::ostringstream err;
    EXPECT_EQ(CommandLine({word}, commands, err), 0);
    EXPECT_EQ(commands.calls, word + ";");
    EXPECT_EQ(err.str(), "") << "success prints nothing";

    // The same object runs the command again, so calls now holds the word twice; only the exit
    // code and the error text are checked here.
    commands.failure = "the service didn't stop";
    std::ostringstream failed;
    EXPECT_EQ(CommandLine({word}, commands, failed), 1);
    EXPECT_EQ(failed.str(), "the service didn't stop\n");
  }
}

}  // namespace
}  // namespace kestrune::vpn
