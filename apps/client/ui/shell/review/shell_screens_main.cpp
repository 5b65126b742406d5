// kestrune-shell-screens: renders the shell's screens (splash, intro pages, required update,
// update card, support form and confirmation) to PNG files for review, in both themes and in
// English, Armenian and Russian, over the real container and the sandbox provider. Run it under
// Xvfb with the xcb platform (shader effects vanish off-screen).
//   kestrune-shell-screens --out DIR [--scale N] [--only SCREEN] [--languages en,hy,ru]
// Writes DIR/<screen>/<screen>-<theme>-<language>@<N>x.png.
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <cstdio>
#include <functional>

#include "app.h"
#include "review_shots.h"
#include "sandbox_process.h"
#include "service_parts.h"
#include "test_support.h"

using namespace kestrune;
using kestrune::ui::pause;
using kestrune::ui::waitUntil;

namespace {

// One picture: how the app is set up, and what is done in it before each shot.
struct Screen {
  // Also the value --only is compared with, and the local part of the e-mail address that signIn
  // uses.
  const char* name;
  // Chooses which of the two sandboxes the app talks to.
  enum class Update { offered, required } update;
  bool signedIn;
  // May be empty, as for update-required, where the start-up state alone leads to the picture.
  std::function<void(QObject& control)> prepare;  // once, after start
};

// One sandbox per update state, shared by all pictures that ask for that state, so nothing a
// picture leaves on the server may disturb the next.
struct Sandboxes {
  testing::SandboxProcess offered{{"--update", "0.2.0", "--min-version", "0.1.0"}};
  testing::SandboxProcess required{{"--update", "0.3.0", "--min-version", "0.2.0"}};
};

// Calls a function of the QML control object by name. Untyped QML parameters are QVariants, hence
// the wrapped argument. An invalid QVariant stands for "no argument"; introPage with 0 still
// passes its argument, because QVariant(0) is valid.
void call(QObject& control, const char* method, QVariant arg = {}) {
  if (arg.isValid()) {
    QMetaObject::invokeMethod(&control, method, Q_ARG(QVariant, arg));
  } else {
    QMetaObject::invokeMethod(&control, method);
  }
}

// Points both the API and the site at the sandbox, accepts its certificates, and replaces the
// bridge, the URL launcher and the device language, so pictures do not depend on the machine. The
// launcher reports success without opening anything.
ServiceParts partsFor(testing::SandboxProcess& sandbox, const QString& dir) {
  AppConfig config = testing::testConfig({sandbox.baseUrl()}, sandbox.baseUrl());
  config.extraCaCertificates = sandbox.caCertificates();
  ServiceParts parts = testing::memoryServiceParts(config);
  testing::useFakeBridge(parts, dir, testing::kDisconnectedBridge);
  parts.openUrl = [](const QUrl&) { return true; };
  parts.deviceLanguages = [] { return QStringList{"en"}; };
  return parts;
}

// Goes through the real e-mail sign-in: asks for a code, reads it from the sandbox's log and
// verifies it.
void signIn(Services& services, testing::SandboxProcess& sandbox, const QString& name) {
  // One address per picture: the sandbox limits how often one address asks for a code.
  const QString email = name + "@example.test";
  testing::waitTask(services.session().requestCode(email, "en"));
  QString code = sandbox.waitForLog(
      QRegularExpression("code for " + QRegularExpression::escape(email) + ": (\\d{6})"));
  testing::waitTask(services.session().verifyCode(email, code, "en"));
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<ui::ReviewOptions> options = ui::readReviewOptions(
      argc, argv, {"en", "hy", "ru"},
      "usage: kestrune-shell-screens --out DIR [--scale N] [--only SCREEN] [--languages en,hy,ru]");
  // A refused command line ends with 2, before any window system is needed; failures while
  // rendering end with 1.
  if (!options) return 2;
  QGuiApplication application(argc, argv);

  const QList<Screen> screens = {
      {"splash", Screen::Update::offered, false,
       [](QObject& c) { call(c, "push", "qrc:/Kestrune/Shell/Splash.qml"); }},
      {"intro-1", Screen::Update::offered, false, [](QObject& c) { call(c, "introPage", 0); }},
      {"intro-2", Screen::Update::offered, false, [](QObject& c) { call(c, "introPage", 1); }},
      {"intro-3", Screen::Update::offered, false, [](QObject& c) { call(c, "introPage", 2); }},
      {"update-required", Screen::Update::required, true, {}},
      {"update-card", Screen::Update::offered, true,
       [](QObject& c) { call(c, "push", "qrc:/kestrune/review/UpdateCardPage.qml"); }},
      {"support", Screen::Update::offered, true,
       [](QObject& c) {
         call(c, "push", "qrc:/Kestrune/Screens/SupportScreen.qml");
         // The message is typed into the page just pushed, so the page gets time to come in first.
         pause(500);
         call(c, "typeMessage",
              "Since this morning the connection drops every few minutes on my laptop.");
       }},
      {"support-sent", Screen::Update::offered, true,
       [](QObject& c) {
         call(c, "push", "qrc:/Kestrune/Screens/SupportScreen.qml");
         pause(500);
         call(c, "typeMessage", "Hello");
         call(c, "pressSend");
       }},
  };

  ui::ShotWriter shots(*options);
  try {
    // Created inside the try block, so an exception from starting a sandbox is printed and ends in
    // exit code 1.
    Sandboxes sandboxes;
    for (auto* s : {&sandboxes.offered, &sandboxes.required}) {
      // Both sandboxes get an empty server list before the first app starts.
      testing::writeFile(s->serversFile(), R"({"directRouting":[],"servers":[]})");
    }
    for (const Screen& screen : screens) {
      if (!options->only.isEmpty() && options->only != screen.name) continue;
      testing::SandboxProcess& sandbox =
          screen.update == Screen::Update::required ? sandboxes.required : sandboxes.offered;
      // Each picture gets its own directory, engine and app, so settings and sign-ins do not carry
      // over. The directory is declared first and therefore outlives the engine and the app that
      // use it.
      QTemporaryDir dir;
      QQmlEngine engine;
      RunningApp app = testing::waitTask(startApp(engine, partsFor(sandbox, dir.path())));
      Services& services = *app.services;
      waitUntil([&] { return services.startupCheck().isDone(); }, 10000);
      // Signing in comes after the start-up check and before the window is shown, so the sign-in
      // steps are not on screen.
      if (screen.signedIn) signIn(services, sandbox, QString::fromLatin1(screen.name));
      QQmlComponent component(&engine, QUrl("qrc:/kestrune/review/ReviewControl.qml"));
      std::unique_ptr<QObject> control(component.create());
      if (!control) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
      }
      control->setProperty("app", QVariant::fromValue<QObject*>(app.window.get()));
      app.window->show();
      pause(900);
      if (screen.prepare) screen.prepare(*control);
      // The app stays up while theme and language change, so prepare runs once for all shots of a
      // screen. With three languages that gives 2 x 3 = 6 images per screen, or 48 for the eight
      // screens.
      for (bool dark : {true, false}) {
        testing::waitTask(services.appearance().choose(dark ? ThemeMode::dark : ThemeMode::light));
        for (const QString& lang : options->languages) {
          testing::waitTask(services.locale().choose(lang));
          // Waits at most three seconds for the control to report that the screen is at rest; the
          // pause after it covers the remaining animations.
          waitUntil([&] { return control->property("settled").toBool(); }, 3000);
          pause(700);  // entrances and the label cross-fade end
          shots.save(app.window->grabWindow(), QString::fromLatin1(screen.name), dark, lang);
        }
      }
      // The order matters: the control refers to the window and goes first, the engine gets up to
      // five seconds to become ready, and the window goes before the services its screens use.
      control.reset();
      waitUntil([&] { return services.vpn().ready().isDone(); }, 5000);
      app.window.reset();
      app.services.reset();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrune-shell-screens: %s\n", e.what());
    return 1;
  }
  std::printf("kestrune-shell-screens: %d images written to %s, %d failed\n", shots.written(),
              qPrintable(options->outDir), shots.failed());
  // A picture that could not be saved does not stop the run, but makes it fail at the end.
  return shots.failed() == 0 ? 0 : 1;
}
