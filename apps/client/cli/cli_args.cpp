/*
 * Turns the words after the program name into one checked Invocation or a UsageError that says why
 * not. One pass from left to right sorts them into options, the command and its own words; the
 * checks run only afterwards, so an option may stand before or after the command. The table of
 * command shapes gives the general limits, and the rules for single options narrow them. The first
 * rule that fails decides the message.
 */
#include "cli/cli_args.h"

namespace kestrune::cli {
namespace {

struct CommandShape {
  const char* name;
  int minArgs;
  int maxArgs;
  bool json;  // a read command
};

// The bounds count the words after the command, options left out. For devices, 0 to 2 also lets a
// single word through, which parseArguments refuses later.
constexpr CommandShape kCommands[] = {
    {"login", 0, 1, false},    {"logout", 0, 0, false},  {"status", 0, 0, true},
    {"locations", 0, 0, true}, {"connect", 0, 1, false}, {"disconnect", 0, 0, false},
    {"check", 0, 0, true},     {"devices", 0, 2, true},  {"code", 1, 1, false},
};

// Null means no such command. The comparison is case-sensitive, so "Status" is not found.
const CommandShape* shapeOf(const QString& name) {
  for (const CommandShape& shape : kCommands) {
    if (name == QLatin1String(shape.name)) return &shape;
  }
  return nullptr;
}

}  // namespace

QString usageText() {
  return "usage: kestrune [--lang CODE] COMMAND\n"
         "  login [EMAIL]        sign in with a code sent to EMAIL (asked for when left out)\n"
         "  login --telegram     sign in by confirming in Telegram\n"
         "  logout               sign out\n"
         "  status [--json]      the account and the connection\n"
         "  locations [--json]   the locations to connect to\n"
         "  connect [LOCATION]   connect (a location key such as \"DE|Berlin\", a name, a\n"
         "                       country code, or \"auto\" for any location)\n"
         "  disconnect           disconnect\n"
         "  check [--send] [--json]\n"
         "                       check the account service and the servers from this network;\n"
         "                       --send sends the findings to the provider\n"
         "  devices [--json]     the account's devices\n"
         "  devices remove ID    sign a device out\n"
         "  code CODE            redeem a promo or invitation code\n"
         "exit codes: 0 done, 1 refused (sign-in, access, input), 2 usage, 3 service trouble\n";
}

std::variant<Invocation, UsageError> parseArguments(const QStringList& arguments) {
  Invocation inv;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    if (arg == "--json") {
      inv.json = true;
    } else if (arg == "--telegram") {
      inv.telegram = true;
    } else if (arg == "--send") {
      inv.send = true;
    } else if (arg == "--lang") {
      if (i + 1 >= arguments.size()) return UsageError{"--lang needs a language code"};
      // The next word is taken whatever it looks like, and skipping it keeps it from being read as
      // the command.
      inv.lang = arguments[++i];
    } else if (arg.startsWith("--lang=")) {
      inv.lang = arg.mid(7);
    } else if (arg.startsWith("--")) {
      // Must follow the known options. A word with a single dash is no option here and counts as a
      // command or argument.
      return UsageError{"unknown option " + arg};
    } else if (inv.command.isEmpty()) {
      inv.command = arg;
    } else {
      inv.args.append(arg);
    }
  }
  if (inv.command.isEmpty()) return UsageError{"no command given"};
  const CommandShape* shape = shapeOf(inv.command);
  if (!shape) return UsageError{"unknown command " + inv.command};
  if (inv.args.size() < shape->minArgs || inv.args.size() > shape->maxArgs) {
    return UsageError{"wrong number of words for " + inv.command};
  }
  if (inv.json && !shape->json) return UsageError{"--json goes with read commands only"};
  if (inv.telegram && (inv.command != "login" || !inv.args.isEmpty())) {
    return UsageError{"--telegram goes with login, without an address"};
  }
  if (inv.send && inv.command != "check") return UsageError{"--send goes with check only"};
  if (inv.command == "devices" && !inv.args.isEmpty() &&
      (inv.args.size() != 2 || inv.args[0] != "remove")) {
    return UsageError{"devices takes nothing, or remove ID"};
  }
  // The table allows --json for devices because listing reads; removing does not.
  if (inv.command == "devices" && inv.json && !inv.args.isEmpty()) {
    return UsageError{"--json goes with read commands only"};
  }
  return inv;
}

}  // namespace kestrune::cli
