// kestrune-home-screens: review screenshots of the home and check screens in every card,
// connection state and problem, in both themes and in English, Armenian and Russian, over the
// real service container. The account API is the sandbox provider where it can play the state
// (trial, access, servers, check, report) and a fake provider for the error answers it does not
// give (no access, device limit, an unreachable account); the service is a controlled stand-in.
// Run it under Xvfb with the xcb platform.
//   kestrune-home-screens --out DIR [--scale N] [--only SCREEN]
// Writes DIR/<screen>/<screen>-<theme>-<language>@<N>x.png.
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <functional>

#include "home_rig.h"
#include "review_shots.h"
#include "sandbox_process.h"
#include "test_support.h"

// Takes review pictures by driving a table of screens through one path. main starts a sandbox
// provider, a fake provider and a silent listener; an entry's make function builds a rig and
// pushes it towards a state, its ready function is polled, and shoot photographs the window in
// both themes and three languages. The entries run in table order and share the fake provider's
// answers and the sandbox's servers file, so an entry sees what an earlier one left there unless
// it sets its own. Failures are counted and decide the exit code; they do not end the run.
Q_IMPORT_QML_PLUGIN(Kestrune_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Kestrune_ScreensPlugin)

using namespace kestrune;
using kestrune::ui::pause;
using kestrune::ui::waitUntil;
using namespace kestrune::testing;

namespace {

// The codes go to setLocale and into the file names. With two themes this makes 2 x 3 = 6 pictures
// for a screen.
const char* kLanguages[] = {"en", "hy", "ru"};

// Waits for two swapped frames. A frame already under way at the call may satisfy the first round,
// so the second covers one drawn after the latest changes. After 2 s without a swap it goes on to
// the next step.
void settle(QQuickWindow* window) {
  for (int i = 0; i < 2; ++i) {
    bool swapped = false;
    auto c = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    window->requestUpdate();
    waitUntil([&] { return swapped; }, 2000);
    // The handler writes to a variable of this loop round, so the connection has to end before the
    // round does.
    QObject::disconnect(c);
  }
}

// A null object gives an invalid QVariant, which reads as false, 0 or an empty string. The ready
// functions can therefore poll items that do not exist yet.
QVariant prop(QObject* o, const char* name) { return o ? QQmlProperty::read(o, name) : QVariant(); }

// Sets the theme of the rig's engine at once.
void setTheme(ScreenRig& rig, bool dark) {
  QQmlComponent c(rig.qml.get());
  // The script runs in the rig's own engine because QML singletons such as Theme belong to one
  // engine. The duration is set to 0 before the theme changes, so that the change itself is not
  // animated.
  c.setData(QByteArray("import QtQuick\nimport Kestrune.Design\nQtObject { Component.onCompleted: {"
                       " Theme.changeDuration = 0; Theme.dark = ") +
                (dark ? "true" : "false") + "; } }",
            QUrl());
  // onCompleted runs inside create(), so the theme is already set when the helper object is
  // deleted.
  delete c.create();
}

// The window as high as the page's content, so the whole page is in the shot.
void fitPage(ScreenRig& rig) {
  QQuickItem* page = rig.top();
  // The two pages name their scrolling item differently. A page with neither name keeps the window
  // size it has.
  QQuickItem* scroller = rig.find(page->objectName() == "checkScreen" ? "checkScroller" : "homeScroller");
  if (!scroller) return;
  // The scroller's own offset is added to its content: at y 56 with content 700 high, the window
  // becomes 756 high. Content of 400 would give 456, which the next line raises to 640.
  int height = int(scroller->y() + prop(scroller, "contentHeight").toReal());
  rig.window->resize(460, std::max(640, height));
}

// A loopback listener that takes connections and never answers: a TLS handshake with it waits
// until the check gives up, so the check shows its running state.
struct SilentServer {
  QTcpServer server;
  // Keeping the sockets open is what makes the client wait, and a filled list also tells
  // check-running that a connection has arrived. The sockets belong to the server object, which
  // deletes them with itself.
  QList<QTcpSocket*> held;
  SilentServer() {
    // Port 0 lets the system pick a free port; it is read back through serverPort().
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      while (server.hasPendingConnections()) held.append(server.nextPendingConnection());
    });
  }
};

// One row of the table. The name serves as directory, as file name and as the value that --only is
// compared with.
struct Screen {
  const char* name;
  // Makes the rig and brings it into the state; gives false when the state was not reached.
  std::function<std::unique_ptr<ScreenRig>()> make;
  // Polled by shoot until it gives true or 20 s pass, so it can run many times. Two entries also
  // act in it, opening the dialog and sending the report, and such an action has to check the
  // current state first so that it is not repeated.
  std::function<bool(ScreenRig&)> ready;
};

// Returns the number of failures: one if the state was not reached, plus one for each picture that
// could not be written. A screen that missed its state is still photographed, which shows how far
// it got. The rig is destroyed on return, before the next entry changes the shared providers.
int shoot(const Screen& screen, const QString& outDir, const QString& scale) {
  std::unique_ptr<ScreenRig> rig = screen.make();
  int failed = 0;
  if (!waitUntil([&] { return screen.ready(*rig); }, 20000)) {
    std::fprintf(stderr, "%s: the state was not reached in 20 s\n", screen.name);
    ++failed;
  }
  pause(700);  // entrances and cross-fades end
  // QImage::save does not create directories, so the path has to exist first.
  QDir().mkpath(outDir + "/" + screen.name);
  for (bool dark : {true, false}) {
    setTheme(*rig, dark);
    for (const char* lang : kLanguages) {
      rig->services->l10n().setLocale(QString::fromLatin1(lang));
      // Texts that cross-fade when they change, and the logo's fade on a theme change, end.
      pause(450);
      // The new texts have to be laid out before fitPage reads the content height, and the resized
      // window has to be drawn before it is grabbed. Hence one settle on either side of the
      // resize.
      settle(rig->window.get());
      fitPage(*rig);
      settle(rig->window.get());
      QImage image = rig->window->grabWindow();
      QString file = QStringLiteral("%1/%2/%2-%3-%4@%5x.png")
                         .arg(outDir, screen.name, dark ? "dark" : "light", lang, scale);
      if (image.isNull() || !image.save(file)) {
        std::fprintf(stderr, "%s: could not write %s\n", screen.name, qPrintable(file));
        ++failed;
      }
    }
  }
  return failed;
}

// Builds the saved settings a rig starts with: signed in, and past the intro. Both keys replace
// the same keys in the settings passed in.
QHash<QString, QString> stored(const QString& token, QHash<QString, QString> more = {}) {
  more.insert("session_token", token);
  more.insert("intro_seen", "1");
  return more;
}

}  // namespace

int main(int argc, char** argv) {
  QString outDir, only;
  QByteArray scale = "1";
  // Arguments are read as pairs of key and value. An unknown key is skipped together with its
  // value, and a last key without a value is not read.
  for (int i = 1; i + 1 < argc; i += 2) {
    QByteArray key = argv[i];
    if (key == "--out") outDir = QString::fromLocal8Bit(argv[i + 1]);
    else if (key == "--scale") scale = argv[i + 1];
    else if (key == "--only") only = QString::fromLocal8Bit(argv[i + 1]);
  }
  // Exit code 2 means wrong usage; 1 is kept for failed pictures and exceptions.
  if (outDir.isEmpty()) {
    std::fprintf(stderr, "usage: kestrune-home-screens --out DIR [--scale N] [--only SCREEN]\n");
    return 2;
  }
  // Qt reads these variables when the application object is made, so they have to be set before
  // it.
  qputenv("QT_SCALE_FACTOR", scale);
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");
  QGuiApplication app(argc, argv);

  try {
    // Many of the rigs below sign in with the same trial account, so a low limit could bring up
    // the device limit where another state is wanted.
    SandboxProcess sandbox({"--device-limit", "1000"});
    SilentServer silent;
    // The sandbox's own port plays a server that can be reached, and the closed port one that
    // cannot.
    const int open = sandbox.baseUrl().port();
    const int closed = closedPort();
    writeFile(sandbox.serversFile(),
              serversJson({{"Frankfurt", "DE", open}, {"Yerevan", "AM", open},
                           {"Warsaw", "PL", closed}, {"Amsterdam", "NL", open, "xhttp"}}));
    // The last argument decides whether the account has started its trial. home-trial needs the
    // account without one, as it shows the offer.
    const QString trialToken = sandboxAccount(sandbox, "home-trial@example.test", true);
    const QString newToken = sandboxAccount(sandbox, "home-new@example.test", false);
    // One fake provider serves all the entries that need error answers. It is declared before the
    // rigs, which talk to it, and so outlives them.
    FakeProvider fake;
    fake.servers = serversJson({{"Frankfurt", "DE", closed}, {"Yerevan", "AM", closed}});
    // A location is saved as country code, bar, name, and the favourites as a JSON list of such
    // keys.
    const QHash<QString, QString> prefs{{"favourite_locations", R"(["DE|Frankfurt","AM|Yerevan"])"},
                                        {"location", "DE|Frankfurt"}};

    auto overSandbox = [&](QHash<QString, QString> more = {}, const QString& page = "HomeScreen",
                           const QString& token = QString()) {
      return std::make_unique<ScreenRig>(ScreenRig::Options{
          .api = sandbox.baseUrl(),
          .ca = sandbox.caCertificates(),
          .stored = stored(token.isEmpty() ? trialToken : token, more),
          .page = page});
    };
    // Sets the answers before the rig exists, so its first requests already get them. The default
    // argument also clears a server list error that an earlier entry left.
    auto overFake = [&](QByteArray me, QByteArray serversError = {}) {
      fake.me = std::move(me);
      fake.serversError = std::move(serversError);
      return std::make_unique<ScreenRig>(
          ScreenRig::Options{.api = fake.baseUrl(), .stored = stored("t0k", prefs)});
    };
    auto find = [](ScreenRig& r, const char* name) { return r.find(QString::fromLatin1(name)); };
    // Puts the app into a running session without a connect: it reports a session text built from
    // the first server of the real list, begun agoMs in the past. The list must not be empty.
    auto connectedNow = [](ScreenRig& r, qint64 agoMs) {
      AppServers list = waitTask(r.services->vpn().loadServers());
      r.engine->reportConnected(QDateTime::currentMSecsSinceEpoch() - agoMs,
                                VpnController::sessionText(list.servers.first(), list.directRouting, {}));
    };
    auto problem = [&](ControlledEngine::Outcome outcome) {
      auto r = overSandbox(prefs);
      waitUntil([&] { return find(*r, "powerButton"); }, 10000);
      // Queued eight times before the connect, so that a connect which starts the engine more than
      // once meets the same outcome at each start.
      r->engine->outcomes = QList<ControlledEngine::Outcome>(8, outcome);
      r->services->vpn().connect();
      return r;
    };
    // Waiting until the connect is no longer busy keeps a picture from being taken in the middle
    // of an attempt.
    auto hasProblem = [&](ScreenRig& r) {
      return find(r, "problemCard") && !r.services->vpn().busy();
    };
    auto deviceLimit = [&] {
      // The same device list goes into the devices answer and into the error, so both describe the
      // same two devices.
      fake.devices = devicesJson(2, 2);
      auto r = overFake(accountJson("trial", true, 1),
                        R"({"code":"DEVICE_LIMIT_REACHED","message":"x","devices":)" +
                            fake.devices + "}");
      waitUntil([&] { return find(*r, "powerButton"); }, 10000);
      r->services->vpn().connect();
      return r;
    };
    // The card's question before a device goes, asked for the first device of the list.
    auto removalAsked = [&](ScreenRig& r) {
      if (!hasProblem(r)) return false;
      QObject* dialog = find(r, "problemCard")->findChild<QObject*>("removeDeviceDialog");
      if (prop(dialog, "opened").toBool()) return true;
      QQuickItem* remove = find(r, "limitRemoveDevice-d0");
      // Taps only while the dialog is not visible. Polls that come while it is opening do not tap
      // again, and a later poll finds it opened.
      if (remove && !prop(dialog, "visible").toBool()) QMetaObject::invokeMethod(remove, "tap");
      return false;
    };

    // The functions hold main's local variables by reference, so the list must not outlive this
    // block.
    const QList<Screen> screens = {
        {"home-offline",
         [&] {
           return std::make_unique<ScreenRig>(ScreenRig::Options{
               .api = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed)),
               .stored = stored("t0k")});
         },
         [&](ScreenRig& r) { return find(r, "offlineCard"); }},
        {"home-trial", [&] { return overSandbox({}, "HomeScreen", newToken); },
         [&](ScreenRig& r) {
           // The card is there before its data, so the shot waits for its loading to end.
           QQuickItem* card = find(r, "trialCard");
           return card && !prop(card, "loading").toBool();
         }},
        {"home-access-ended", [&] { return overFake(noAccessAccountJson(false)); },
         [&](ScreenRig& r) { return find(r, "accessEndedCard"); }},
        {"home-disconnected", [&] { return overSandbox(prefs); },
         [&](ScreenRig& r) {
           // Waits for a finished latency measurement, so that its results are in the picture.
           return find(r, "powerButton") && r.services->latency().lastMeasured().has_value();
         }},
        {"home-automatic", [&] { return overSandbox(); },
         [&](ScreenRig& r) {
           return find(r, "powerButton") && r.services->latency().lastMeasured().has_value();
         }},
        {"home-connecting",
         [&] {
           auto r = overSandbox(prefs);
           waitUntil([&] { return find(*r, "powerButton"); }, 10000);
           // The engine accepts the start but does not report a connection, which holds the screen
           // in the connecting state.
           r->engine->connectOnStart = false;
           r->services->vpn().connect();
           return r;
         },
         [&](ScreenRig& r) { return r.engine->starts > 0; }},
        {"home-connected",
         [&] {
           auto r = overSandbox(prefs);
           waitUntil([&] { return find(*r, "powerButton"); }, 10000);
           // 3,723,000 ms are 3600 + 120 + 3 seconds, so the clock starts at 1 hour, 2 minutes and
           // 3 seconds.
           connectedNow(*r, 3'723'000);
           return r;
         },
         [&](ScreenRig& r) {
           QQuickItem* meter = find(r, "trafficMeter");
           QQuickItem* ip = find(r, "ipCard");
           // Three traffic samples give the meter a line to draw, and the address check has to
           // have ended with a result.
           return meter && prop(meter, "downHistory").toList().size() >= 3 && ip &&
                  !prop(ip, "checking").toBool() && !prop(ip, "result").isNull();
         }},
        {"home-connected-automatic",
         [&] {
           auto r = overSandbox();
           waitUntil([&] { return find(*r, "powerButton"); }, 10000);
           connectedNow(*r, 42'000);
           return r;
         },
         [&](ScreenRig& r) {
           QQuickItem* meter = find(r, "trafficMeter");
           return meter && prop(meter, "downHistory").toList().size() >= 3;
         }},
        {"home-disconnecting",
         [&] {
           auto r = overSandbox(prefs);
           waitUntil([&] { return find(*r, "powerButton"); }, 10000);
           // Reports a session first, so that the view goes to disconnecting from a connected
           // state, as it does in use.
           connectedNow(*r, 60'000);
           VpnStatus s;
           s.state = VpnState::disconnecting;
           r->engine->report(s);
           return r;
         },
         [&](ScreenRig& r) { return find(r, "powerButton"); }},
        {"problem-connect-failed", [&] { return problem(ControlledEngine::Outcome::startFailed); },
         hasProblem},
        {"problem-service-not-running",
         [&] { return problem(ControlledEngine::Outcome::notRunning); }, hasProblem},
        {"problem-unavailable", [&] { return problem(ControlledEngine::Outcome::unavailable); },
         hasProblem},
        {"problem-device-limit", deviceLimit, hasProblem},
        {"problem-device-limit-dialog", deviceLimit, removalAsked},
        {"problem-no-access",
         [&] {
           // The account itself is active, so the home page shows the connect view; the refusal
           // comes with the server list. An inactive account would show the access ended card
           // instead.
           auto r = overFake(accountJson("paid", true, 3),
                             R"({"code":"NO_ACCESS","message":"x"})");
           waitUntil([&] { return find(*r, "powerButton"); }, 10000);
           r->services->vpn().connect();
           return r;
         },
         hasProblem},
        {"problem-network",
         [&] {
           auto r = overFake(accountJson("paid", true, 30), R"({"code":"NETWORK","message":"x"})");
           waitUntil([&] { return find(*r, "powerButton"); }, 10000);
           r->services->vpn().connect();
           return r;
         },
         hasProblem},
        {"check-running",
         [&] {
           // The second server is the silent listener, so the check stays running while it waits
           // there.
           writeFile(sandbox.serversFile(),
                     serversJson({{"Frankfurt", "DE", open}, {"Yerevan", "AM", int(silent.server.serverPort())}}));
           return overSandbox({}, "CheckScreen");
         },
         [&](ScreenRig& r) {
           return prop(r.top(), "running").toBool() && !silent.held.isEmpty();
         }},
        {"check-done",
         [&] {
           // Writes the full list again, because check-running replaced it in the shared file.
           writeFile(sandbox.serversFile(),
                     serversJson({{"Frankfurt", "DE", open}, {"Yerevan", "AM", open},
                                  {"Warsaw", "PL", closed}, {"Amsterdam", "NL", open, "xhttp"}}));
           return overSandbox({}, "CheckScreen");
         },
         [&](ScreenRig& r) {
           return !prop(r.top(), "running").toBool() && find(r, "adviceText") &&
                  find(r, "adviceText")->isVisible();
         }},
        {"check-sent",
         [&] { return overSandbox({}, "CheckScreen"); },
         [&](ScreenRig& r) {
           QQuickItem* send = find(r, "sendReport");
           if (prop(r.top(), "report").toString() == "sent") return true;
           // Sends only while no report has been started. Once the property leaves "none", later
           // polls just wait for "sent".
           if (send && send->isVisible() && prop(r.top(), "report").toString() == "none")
             QMetaObject::invokeMethod(r.top(), "send");
           return false;
         }},
        {"check-disconnect-first",
         [&] {
           // The rig gets the connected status as it is built, so the check page opens over a
           // running connection.
           VpnStatus connected;
           connected.state = VpnState::connected;
           connected.since = QDateTime::currentDateTime();
           return std::make_unique<ScreenRig>(ScreenRig::Options{
               .api = sandbox.baseUrl(),
               .ca = sandbox.caCertificates(),
               .stored = stored(trialToken),
               .status = connected,
               .page = "CheckScreen"});
         },
         [&](ScreenRig& r) { return find(r, "disconnectFirst") && find(r, "disconnectFirst")->isVisible(); }},
    };

    int failed = 0, done = 0;
    for (const Screen& screen : screens) {
      // The name has to match as a whole; without --only all the entries run.
      if (!only.isEmpty() && only != screen.name) continue;
      QElapsedTimer t;
      t.start();
      failed += shoot(screen, outDir, QString::fromLatin1(scale));
      ++done;
      std::fprintf(stderr, "%s: %lld ms\n", screen.name, static_cast<long long>(t.elapsed()));
    }
    std::printf("kestrune-home-screens: %d screens written to %s, %d failures\n", done,
                qPrintable(outDir), failed);
    return failed == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrune-home-screens: %s\n", e.what());
    return 1;
  }
}
