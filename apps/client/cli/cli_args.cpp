#include "cli/cli_args.h"

namespace kestrune::cli {
namespace {

struct CommandShape {
  const char* name;
  int minArgs;
  int maxArgs;
  bool json;  // a read command
};

constexpr CommandShape kCommands[] = {
    {"login", 0, 1, false},      {"logout", 0, 0, false},   {"trial", 1, 1, false},
    {"status", 0, 0, true},      {"locations", 0, 0, true}, {"connect", 0, 1, false},
    {"disconnect", 0, 0, false}, {"check", 0, 0, true},     {"devices", 0, 2, true},
    {"code", 1, 1, false},
};

const CommandShape* shapeOf(const QString& name) {
  for (const CommandShape& shape : kCommands) {
    if (name == QLatin1String(shape.name)) return &shape;
  }
  return nullptr;
}

}  // namespace

std::variant<Invocation, UsageError> parseArguments(const QStringList& arguments) {
  Invocation inv;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    if (arg == "--help" || arg == "-h") {
      inv.help = true;
    } else if (arg == "--json") {
      inv.json = true;
    } else if (arg == "--telegram") {
      inv.telegram = true;
    } else if (arg == "--send") {
      inv.send = true;
    } else if (arg == "--lang") {
      if (i + 1 >= arguments.size()) return UsageError{"--lang needs a language code"};
      inv.lang = arguments[++i];
    } else if (arg.startsWith("--lang=")) {
      inv.lang = arg.mid(7);
    } else if (arg.startsWith("--")) {
      return UsageError{"unknown option " + arg};
    } else if (inv.command.isEmpty()) {
      inv.command = arg;
    } else {
      inv.args.append(arg);
    }
  }
  if (inv.command == "help") {
    inv.help = true;
    inv.command = inv.args.value(0);
    inv.args.clear();
  }
  // A request for help is answered whatever else the line holds.
  if (inv.help) return inv;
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
  if (inv.command == "devices" && inv.json && !inv.args.isEmpty()) {
    return UsageError{"--json goes with read commands only"};
  }
  return inv;
}

}  // namespace kestrune::cli
