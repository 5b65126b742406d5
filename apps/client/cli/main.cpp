// kestrune: the app's logic on the command line (see usageText() in cli_args.cpp).
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "cli/cli.h"
#include "l10n/app_languages.h"
#include "l10n/app_localizations.h"

using namespace kestrune;
using namespace kestrune::cli;

namespace {

// `holder` keeps the container past the event loop: work it still runs (the start-up update
// check, the first status query) is dropped with the loop instead of meeting a freed container.
QCoro::Task<> runCommand(Invocation inv, std::unique_ptr<Services>& holder, int& code) {
  QTextStream out(stdout), err(stderr), in(stdin);
  try {
    ServiceParts parts;
    parts.openUrl = [](const QUrl&) { return false; };  // links are printed instead
    holder = co_await Services::create(std::move(parts));
    Cli cli(*holder, Io{out, err, [&in]() -> std::optional<QString> {
                          QString line = in.readLine();
                          if (line.isNull()) return std::nullopt;
                          return line;
                        }});
    code = co_await cli.run(inv);
  } catch (const std::exception& e) {
    // The container could not be built (the secure store, a build setting).
    const AppLocalizations* texts =
        lookupAppLocalizations(languageInEffect(inv.lang, deviceLanguages()));
    err << "kestrune: " << texts->errorGeneric() << " (" << e.what() << ")\n";
    code = exitServiceTrouble;
  }
  out.flush();
  err.flush();
  QCoreApplication::exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  app.setApplicationName("Kestrune");
  const QStringList arguments = app.arguments().mid(1);
  if (arguments.contains("--help") || arguments.contains("-h") || arguments.value(0) == "help") {
    QTextStream(stdout) << usageText();
    return exitOk;
  }
  auto parsed = parseArguments(arguments);
  if (const UsageError* usage = std::get_if<UsageError>(&parsed)) {
    QTextStream(stderr) << "kestrune: " << usage->why << "\n" << usageText();
    return exitUsage;
  }
  int code = exitServiceTrouble;
  std::unique_ptr<Services> services;
  Invocation inv = std::get<Invocation>(parsed);
  QMetaObject::invokeMethod(
      &app, [inv, &services, &code] { runCommand(inv, services, code); }, Qt::QueuedConnection);
  app.exec();
  return code;
}
