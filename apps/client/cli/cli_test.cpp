// The command-line front end in-process, on a container over the sandbox provider, a memory
// store and the scripted stand-in bridge.
#include "cli/cli.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "cli/cli_test.h"
#include "http_double.h"
#include "l10n/app_localizations.h"
#include "sandbox_process.h"
#include "test_support.h"
#include "vpn/service_vpn_engine.h"

using namespace kestrune;
using namespace kestrune::cli;
using namespace kestrune::testing;

namespace {

// The reply is JSON text inside a JSON string, hence the escaped quotes. $ID stands bare, so it
// has to be replaced by a value before the reply can be parsed.
constexpr const char* kDisconnectedBridge =
    R"({"default":{"send":["{\"id\":$ID,\"result\":{\"state\":\"disconnected\"}}"]}})";
// The bridge of a machine where the VPN service does not run.
constexpr const char* kNoServiceBridge = R"({"default":{"exit":3}})";

// Expected messages come from the same lookup of texts the program uses, so rewording a message
// does not break the tests.
const AppLocalizations& english() { return *lookupAppLocalizations(u"en"); }

// One client for a whole test: the container lives as long as the rig, while each run() makes a
// new Cli on it. A sign-in or a chosen location therefore carries over to the next command. `dir`
// is declared before `services` so that the folder is removed only after the container is gone.
struct Rig {
  QTemporaryDir dir;
  std::unique_ptr<Services> services;
  // Lines of standard input, each made when it is read (a one-time code exists only then).
  QList<std::function<QString()>> input;
  // What the latest run() wrote; earlier output is cleared.
  QString out, err;

  Rig(QList<QUrl> bases, QList<QSslCertificate> ca, const char* bridge = kDisconnectedBridge) {
    // Written before the container exists, since creating it may already launch the bridge with
    // this script.
    writeFile(dir.path() + "/script.json", bridge);
    ServiceParts parts;
    parts.config = [bases, ca] {
      AppConfig c;
      c.apiBaseUris = bases;
      // value(0) gives an empty address for an empty list, where an index would be out of range.
      c.siteUri = bases.value(0);
      c.extraCaCertificates = ca;
      return c;
    };
    // Nothing is kept on disk, so each rig starts signed out, whatever the machine has stored.
    parts.store = [] { return std::make_unique<MemoryKeyValueStore>(); };
    parts.describeDevice = [] { return DeviceInfo{}; };
    // Local copies, so the launch function inside the engine factory owns its paths.
    QString script = dir.path() + "/script.json", record = dir.path() + "/record.txt";
    parts.engine = [script, record] {
      return std::make_unique<ServiceVpnEngine>([script, record] {
        return launchProcess(KESTRUNE_FAKE_BRIDGE, {script, record});
      });
    };
    // Captures the rig itself, so the rig must stay where it is; its own destructor and the
    // unique_ptr rule out moves and copies.
    parts.geoData = [this] { return std::make_unique<GeoData>(dir.path() + "/assets"); };
    // Reports that no link was opened, as the command-line program does, so the link has to be
    // printed.
    parts.openUrl = [](const QUrl&) { return false; };
    // Makes English the language of commands without --lang, whatever the machine uses.
    parts.deviceLanguages = [] { return QStringList{"en-GB"}; };
    parts.apiTimeout = std::chrono::seconds(5);
    services = waitTask(Services::create(std::move(parts)));
  }
  explicit Rig(const SandboxProcess& sandbox, const char* bridge = kDisconnectedBridge)
      : Rig({sandbox.baseUrl()}, sandbox.caCertificates(), bridge) {}
  // Lets the start-up check and the engine's first steps end before the members are destroyed.
  // qWait runs the event loop, which these coroutines need to go on, and the deadline keeps a
  // stuck one from hanging the tests.
  ~Rig() {
    QDeadlineTimer deadline(5000);
    while (!(services->startupCheck().isDone() && services->vpn().ready().isDone()) &&
           !deadline.hasExpired()) {
      QTest::qWait(5);
    }
  }

  // Runs one command line; standard input gives the lines of `input`.
  int run(const QStringList& arguments) {
    out.clear();
    err.clear();
    auto parsed = parseArguments(arguments);
    // A usage error ends here with both outputs empty; the text that main() prints for it is not
    // covered.
    if (std::holds_alternative<UsageError>(parsed)) return exitUsage;
    QTextStream o(&out), e(&err);
    Cli cli(*services, Io{o, e, [this]() -> std::optional<QString> {
                            // An empty list acts as the end of standard input. Otherwise the entry
                            // is removed and then called, so its text is made at the moment of
                            // reading.
                            if (input.isEmpty()) return std::nullopt;
                            return input.takeFirst()();
                          }});
    // Polls fast to keep the Telegram tests short; both times must be set before run() starts.
    cli.telegramPoll = std::chrono::milliseconds(50);
    cli.stateWait = std::chrono::seconds(5);
    int code = waitTask(cli.run(std::get<Invocation>(parsed)));
    o.flush();
    e.flush();
    return code;
  }
  // Parsing takes the whole output, so any extra text around the JSON document fails the test.
  Json outJson() const { return Json::parse(out.toStdString()); }
};

std::function<QString()> line(QString text) {
  return [text] { return text; };
}

// The one-time code the sandbox wrote to its log for the address.
std::function<QString()> codeFor(SandboxProcess& sandbox, const QString& email) {
  // Holds the sandbox by reference, so the sandbox must outlive the rig's input. The address is
  // escaped because its dots would match any character, and the group marks the six digits.
  return [&sandbox, email] {
    return sandbox.waitForLog(
        QRegularExpression("code for " + QRegularExpression::escape(email) + ": (\\d{6})"));
  };
}

// A wrong code first: the front end says so and asks again.
std::function<QString()> wrongCode() { return line("00000x"); }

}  // namespace

// Each row checks only whether the words parse, not which message a refusal gives. The column
// names must be those that arguments() fetches.
void CliTest::arguments_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<bool>("valid");
  QTest::newRow("status") << QStringList{"status"} << true;
  QTest::newRow("status --json") << QStringList{"--json", "status"} << true;
  QTest::newRow("login with an address") << QStringList{"login", "a@b.c"} << true;
  QTest::newRow("login by telegram") << QStringList{"login", "--telegram"} << true;
  // One word is within the limits of login, so this row reaches the rule for --telegram.
  QTest::newRow("telegram with an address") << QStringList{"login", "a@b.c", "--telegram"} << false;
  QTest::newRow("connect to a location") << QStringList{"connect", "DE|Berlin"} << true;
  QTest::newRow("connect to two") << QStringList{"connect", "DE", "FR"} << false;
  QTest::newRow("code needs a code") << QStringList{"code"} << false;
  QTest::newRow("devices remove") << QStringList{"devices", "remove", "x"} << true;
  // Two words fit the shape of devices; it is the first word that is refused.
  QTest::newRow("devices drop") << QStringList{"devices", "drop", "x"} << false;
  QTest::newRow("json on a write command") << QStringList{"logout", "--json"} << false;
  QTest::newRow("send without check") << QStringList{"status", "--send"} << false;
  QTest::newRow("check --send --json") << QStringList{"check", "--send", "--json"} << true;
  QTest::newRow("language") << QStringList{"--lang", "ru", "status"} << true;
  // --lang is the last word here, so no value follows it.
  QTest::newRow("language without a code") << QStringList{"status", "--lang"} << false;
  QTest::newRow("unknown command") << QStringList{"frobnicate"} << false;
  QTest::newRow("unknown option") << QStringList{"status", "--fast"} << false;
  QTest::newRow("nothing") << QStringList{} << false;
}

void CliTest::arguments() {
  QFETCH(QStringList, arguments);
  QTEST(std::holds_alternative<Invocation>(parseArguments(arguments)), "valid");
}

// One session from sign-in to sign-out. The steps build on each other: access comes from the
// redeemed code, and locations are refused until then, so the order matters.
void CliTest::signInByCodeAndReadCommands() {
  SandboxProcess sandbox({"--code", "GIFT9:9:2"});
  // Probes stay on this machine: the sandbox's own port, and a server without an endpoint.
  writeFile(sandbox.serversFile(), QString(R"({"servers":[
      {"id":"b1","name":"Berlin","countryCode":"DE","protocol":"reality",
       "outbound":{"protocol":"vless","settings":{"vnext":[{"address":"127.0.0.1","port":%1}]}}},
      {"id":"p1","name":"Paris","countryCode":"FR","protocol":"xhttp",
       "outbound":{"protocol":"shadowsocks","settings":{"servers":[]}}}],
    "directRouting":["geoip:private"]})")
                                       .arg(sandbox.baseUrl().port())
                                       .toUtf8());
  Rig rig(sandbox);
  QCOMPARE(rig.run({"status"}), exitUserError);  // not signed in yet
  QVERIFY(rig.err.startsWith("kestrune: "));

  // The wrong code holds a letter, so it can never equal the six digits the sandbox wrote.
  rig.input = {wrongCode(), codeFor(sandbox, "ann@example.test")};
  // The spaces around the address are meant: the message below must show it trimmed.
  QCOMPARE(rig.run({"login", " ann@example.test "}), exitOk);
  QCOMPARE(rig.out, english().signedInAs("ann@example.test") + "\n");
  QVERIFY(rig.err.contains(english().errorInvalidCode()));
  // Both lines were read, so the wrong code led to exactly one more question.
  QVERIFY(rig.input.isEmpty());

  QCOMPARE(rig.run({"status", "--json"}), exitOk);
  Json status = rig.outJson();
  QVERIFY(status["account"]["email"] == "ann@example.test");
  // Signed in but without access yet, which is why the locations are refused next.
  QVERIFY(status["account"]["subscription"].is_null());
  QVERIFY(status["connection"]["state"] == "disconnected");

  QCOMPARE(rig.run({"locations"}), exitUserError);  // no access yet
  QCOMPARE(rig.err, "kestrune: " + english().accessEnded() + "\n");
  QCOMPARE(rig.run({"code", "GIFT9"}), exitOk);
  QVERIFY(rig.out.startsWith("Days added: 9. Active until "));
  // The same code again is refused, with a message of its own rather than the general one.
  QCOMPARE(rig.run({"code", "GIFT9"}), exitUserError);
  QCOMPARE(rig.err, "kestrune: " + english().codeAlreadyUsed() + "\n");

  QCOMPARE(rig.run({"locations", "--json"}), exitOk);
  Json locations = rig.outJson();
  QCOMPARE(locations.size(), 2u);
  // A key is the country code and the name joined by a bar, here FR and Paris.
  QVERIFY(locations[1]["key"] == "FR|Paris");
  QCOMPARE(rig.run({"devices", "--json"}), exitOk);
  Json devices = rig.outJson();
  // The only device is the one this rig signed in with, marked as the current one.
  QVERIFY(devices["devices"].size() == 1 && devices["devices"][0]["current"] == true);
  QCOMPARE(rig.run({"devices", "remove", "no-such-device"}), exitUserError);
  QCOMPARE(rig.err, "kestrune: " + english().errorGeneric() + "\n");
  const QString id = QString::fromStdString(devices["devices"][0]["id"].get<std::string>());
  QCOMPARE(rig.run({"devices", "remove", id}), exitOk);
  // The output shows the list after the removal: the count went from one to 0.
  QVERIFY(rig.out.startsWith(english().devicesTitle() + " · " + english().devicesUsed(0, 3)));

  QCOMPARE(rig.run({"check", "--json"}), exitOk);
  Json check = rig.outJson();
  QVERIFY(check["serviceOk"] == true && check["accessActive"] == true);
  QVERIFY(check["report"]["results"].size() == 2);
  QVERIFY(check["report"]["mainDomain"] == true);
  // Berlin points at the sandbox's own port and answers, while Paris has no endpoint, so one of
  // two results is ok and the advice speaks of some.
  QVERIFY(check["advice"] == "someBlocked");
  QVERIFY(check["report"]["results"][0]["result"] == "ok");
  QVERIFY(check["sent"] == false);
  // Has to come before the run with --send, which puts this very line in the log.
  QVERIFY(sandbox.log().filter("report received").isEmpty());
  QCOMPARE(rig.run({"check", "--send"}), exitOk);
  QVERIFY(rig.out.contains(english().reportSent()));
  // The log is written by another process, so the line is waited for instead of read at once.
  QVERIFY(!sandbox.waitForLog(QRegularExpression("report received")).isEmpty());

  // A location that is not offered is refused before anything reaches the service.
  QCOMPARE(rig.run({"connect", "Atlantis"}), exitUserError);
  QCOMPARE(rig.run({"logout"}), exitOk);
  QCOMPARE(rig.services->session().status(), SessionStatus::signedOut);
  QCOMPARE(rig.run({"devices"}), exitUserError);
}

// Uses two sandboxes: one that grants the sign-in by itself, and one whose request expires before
// anyone confirms it.
void CliTest::telegramSignIn() {
  SandboxProcess sandbox({"--telegram-auto-grant"});
  Rig rig(sandbox);
  QCOMPARE(rig.run({"login", "--telegram"}), exitOk);
  QStringList lines = rig.out.split('\n', Qt::SkipEmptyParts);
  // Only the link and the result go to standard output; the text about waiting goes to standard
  // error.
  QCOMPARE(lines.size(), 2);
  QVERIFY(QUrl(lines[0]).path() == "/telegram/confirm");
  QCOMPARE(lines[1], english().signedInWithTelegram());
  QVERIFY(rig.err.contains(english().telegramWaitText()));

  SandboxProcess expiring({"--telegram-ttl", "1"});
  Rig late(expiring);
  QCOMPARE(late.run({"login", "--telegram"}), exitUserError);
  // Compares the last line only, since the waiting text may come before it.
  QCOMPARE(late.err.split('\n', Qt::SkipEmptyParts).last(),
           "kestrune: " + english().telegramExpired());
}

void CliTest::failuresAndExitCodes() {
  // Nothing answers: service trouble, in the language asked for.
  Rig offline({QUrl("https://127.0.0.1:" + QString::number(closedPort()))}, {});
  offline.input = {line("1")};
  QCOMPARE(offline.run({"login", "ann@example.test"}), exitServiceTrouble);
  // The whole of the error output is compared, so no question for a code was printed there before
  // the failure.
  QCOMPARE(offline.err, "kestrune: " + english().errorNetwork() + "\n");
  QCOMPARE(offline.run({"--lang", "ru", "login", "ann@example.test"}), exitServiceTrouble);
  QCOMPARE(offline.err, "kestrune: " + lookupAppLocalizations(u"ru")->errorNetwork() + "\n");
  // parseArguments takes any text as a language, so this refusal comes from the Cli.
  QCOMPARE(offline.run({"--lang", "it", "status"}), exitUsage);
  // The service is still out of reach, so exit code 1 instead of 3 shows that the address is
  // refused before any request.
  QCOMPARE(offline.run({"login", "not-an-address"}), exitUserError);
  QCOMPARE(offline.err, "kestrune: " + english().emailInvalid() + "\n");

  // No VPN service on this machine: connecting is service trouble.
  SandboxProcess sandbox({"--code", "GIFT1:1:1"});
  writeFile(sandbox.serversFile(), R"({"servers":[
      {"id":"b1","name":"Berlin","countryCode":"DE","protocol":"reality",
       "outbound":{"protocol":"vless","settings":{"vnext":[{"address":"127.0.0.1","port":9}]}}}],
    "directRouting":["geoip:private"]})");
  Rig rig(sandbox, kNoServiceBridge);
  rig.input = {codeFor(sandbox, "bo@example.test")};
  QCOMPARE(rig.run({"login", "bo@example.test"}), exitOk);
  // The missing access is reported first, although this rig's bridge could not connect either.
  QCOMPARE(rig.run({"connect"}), exitUserError);  // no access
  QCOMPARE(rig.err, "kestrune: " + english().accessEnded() + "\n");
  QCOMPARE(rig.run({"code", "GIFT1"}), exitOk);
  // The lower-case "de" finds the country code DE.
  QCOMPARE(rig.run({"connect", "de"}), exitServiceTrouble);
  QCOMPARE(rig.err, "kestrune: " + english().vpnServiceTitle() + "\n");
  // The location stays chosen although connecting failed.
  QCOMPARE(rig.services->vpn().location(), QString("DE|Berlin"));

  // The provider ended the session: the next command says to sign in again.
  sandbox.command("revoke-sessions");
  // Without this wait the next command could reach the service before the sessions are revoked.
  QVERIFY(!sandbox.waitForLog(QRegularExpression("revoked 1 session")).isEmpty());
  QCOMPARE(rig.run({"devices"}), exitUserError);
  QVERIFY(rig.err.contains("kestrune login"));
  // The status may change only after the command has returned, so it is checked repeatedly while
  // the event loop runs.
  QTRY_COMPARE(rig.services->session().status(), SessionStatus::signedOut);
}

// Creates an application without a GUI, which gives the coroutines their event loop and needs no
// display.
QTEST_GUILESS_MAIN(CliTest)
