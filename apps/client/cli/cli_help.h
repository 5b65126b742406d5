#pragma once

#include <QString>

namespace kestrune::cli {

// The line under a usage error.
inline constexpr const char* kTryHelp = "Try 'kestrune --help' for more information.";

// The help of the whole program (English, like the command names it lists).
QString usageText();

// The help of one command; the program's help for a name that is no command.
QString helpText(const QString& command);

}  // namespace kestrune::cli
