/*
 * Builds the program's help and the help of single commands from one table, so that a command's
 * summary, syntax and example are kept in one place. The program's help lists name and summary of
 * each entry between fixed paragraphs. The help of one command looks its entry up by name and
 * fills a template, and falls back to the program's help when no entry matches.
 */
#include "cli/cli_help.h"

namespace kestrune::cli {
namespace {

// The lines in text and options carry their own line breaks, the last one included, because
// helpText adds none after them. The synopsis, summary and example have none.
struct CommandHelp {
  const char* name;
  const char* synopsis;  // after "kestrune "
  const char* summary;   // one line for the command list
  const char* text;      // what it does, in a few lines
  const char* options;   // the command's own options, one per line ("" for none)
  const char* example;
};

// Shared by both help functions, so the option reads the same in each. The padding puts the
// description in the same column as in the other option lines.
constexpr const char* kLangOption = "  --lang CODE     write messages in the language CODE\n";
// The entry for check writes this line out again, because it has two option lines and only
// literals, not a named pointer, can be joined at compile time.
constexpr const char* kJsonOption = "  --json          print one JSON document instead of text\n";

// The order here is the order of the command list in usageText.
constexpr CommandHelp kHelp[] = {
    {"login", "login [EMAIL] | login --telegram", "sign in to the account",
     "Sign in with a one-time code that is sent to EMAIL: the code is asked for on standard\n"
     "input (EMAIL as well, when it is left out). With --telegram, sign in by confirming in\n"
     "the provider's Telegram bot, whose link is printed.\n",
     "  --telegram      sign in through Telegram instead of e-mail\n",
     "kestrune login ann@example.com"},
    {"logout", "logout", "sign this device out", "Sign this device out of the account.\n", "",
     "kestrune logout"},
    {"trial", "trial COUNTRY", "start the free trial",
     "Start the account's free trial; COUNTRY is the two-letter code of the country you are\n"
     "in.\n",
     "", "kestrune trial DE"},
    {"status", "status [--json]", "show the account and the connection",
     "Show the account, its access, the state of the connection and, while connected, the\n"
     "traffic through it since it came up.\n",
     kJsonOption, "kestrune status --json"},
    {"locations", "locations [--json]", "list the locations to connect to",
     "List the locations, one a line: its key and its name. The chosen one is marked with *.\n",
     kJsonOption, "kestrune locations"},
    {"connect", "connect [LOCATION]", "connect, to LOCATION or the chosen location",
     "Connect and wait until the connection is up. LOCATION is a location's key (\"DE|Berlin\"),\n"
     "its name (\"Berlin\"), its country code (\"DE\") or \"auto\" for any location; it is\n"
     "remembered. Without LOCATION, the location chosen last.\n",
     "", "kestrune connect Berlin"},
    {"disconnect", "disconnect", "disconnect",
     "Disconnect and wait until the connection is down.\n", "", "kestrune disconnect"},
    {"check", "check [--send] [--json]", "check the account service and the servers",
     "Check from this network whether the account service and each server can be reached,\n"
     "and say what to do. Run it while disconnected.\n",
     "  --send          send the findings to the provider's support\n"
     "  --json          print one JSON document instead of text\n",
     "kestrune check --send"},
    {"devices", "devices [--json] | devices remove ID", "list or sign out the account's devices",
     "List the devices signed in to the account, or sign the device ID out.\n", kJsonOption,
     "kestrune devices remove 3f2a9c"},
    {"code", "code CODE", "redeem a promo or invitation code",
     "Redeem a promo or invitation code: its days are added to the account's access.\n", "",
     "kestrune code SPRING24"},
};

}  // namespace

QString usageText() {
  QString text =
      "Usage: kestrune [--lang CODE] COMMAND [ARGUMENTS]\n"
      "\n"
      "Sign in, pick a location and connect through the Kestrune VPN.\n"
      "\n"
      "Commands:\n";
  for (const CommandHelp& h : kHelp) {
    // The width -12 pads the name on the right: "login" gets seven spaces, and "disconnect", the
    // longest, two, so the summaries line up.
    text += QString("  %1%2\n")
                .arg(QString::fromLatin1(h.name), -12)
                .arg(QString::fromLatin1(h.summary));
  }
  text += QString(
              "\n"
              "Options:\n"
              "%1"
              "  --json          print one JSON document (status, locations, check, devices)\n"
              "  -h, --help      show this help, or with a command that command's help\n"
              "\n"
              "CODE is one of de, en, es, fr, hy, ru; without --lang, the language chosen in\n"
              "the app, else the system's.\n"
              "\n"
              "Exit status:\n"
              "  0  done\n"
              "  1  refused: not signed in, no access, a wrong code or location\n"
              "  2  the command line is wrong\n"
              "  3  the account service or the VPN service is in trouble\n"
              "\n"
              "Example:\n"
              "  kestrune login ann@example.com && kestrune connect auto\n"
              "\n"
              "Run 'kestrune COMMAND --help' for the help of one command.\n")
              .arg(QString::fromLatin1(kLangOption));
  return text;
}

// The name must match exactly, case included; an empty name matches no entry and so gets the
// program's help.
QString helpText(const QString& command) {
  for (const CommandHelp& h : kHelp) {
    if (command != QLatin1String(h.name)) continue;
    QString synopsis = QString::fromLatin1(h.synopsis);
    // Each alternative form gets a line of its own. "devices [--json] | devices remove ID" becomes
    // two lines, the second indented by seven spaces, the width of "Usage: ", with the program
    // name repeated.
    synopsis.replace(" | ", "\n       kestrune [--lang CODE] ");
    // All five texts go in with one arg() call, so a percent sign in one of them is not taken for
    // a marker. An empty options text leaves just the --lang line under "Options:".
    return QString("Usage: kestrune [--lang CODE] %1\n\n%2\nOptions:\n%3%4\nExample:\n  %5\n")
        .arg(synopsis, QString::fromUtf8(h.text), QString::fromLatin1(h.options),
             QString::fromLatin1(kLangOption), QString::fromLatin1(h.example));
  }
  return usageText();
}

}  // namespace kestrune::cli
