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
  QString command;    // login, logout, status, locations, connect, disconnect, check, devices, code
  QStringList args;   // the command's own words
  bool json = false;  // --json (read commands)
  bool telegram = false;        // login --telegram
  bool send = false;            // check --send
  std::optional<QString> lang;  // --lang CODE
};

// What is wrong with a command line, for the usage line.
struct UsageError {
  QString why;
};

std::variant<Invocation, UsageError> parseArguments(const QStringList& arguments);

// The usage text (English, like the command names it lists).
QString usageText();

}  // namespace kestrune::cli
