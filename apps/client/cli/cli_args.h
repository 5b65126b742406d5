#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace kestrune::cli {

// The exit codes of the command-line front end.
enum ExitCode { exitOk = 0, exitUserError = 1, exitUsage = 2, exitServiceTrouble = 3 };

// One parsed command line.
struct Invocation {
  QString command;        // login, logout, trial, status, locations, connect, disconnect, check,
                          // devices, code; with help, the command whose help is asked for (if any)
  QStringList args;       // the command's own words
  bool json = false;      // --json (read commands)
  bool telegram = false;  // login --telegram
  bool send = false;      // check --send
  std::optional<QString> lang;  // --lang CODE
  bool help = false;            // -h, --help, or the command "help"
};

// What is wrong with a command line, for the usage line.
struct UsageError {
  QString why;
};

std::variant<Invocation, UsageError> parseArguments(const QStringList& arguments);

}  // namespace kestrune::cli
