// kestrune-account-screens: renders the sign-in steps and the account page with its sheet and
// dialog to PNG files for review, in both themes and in English, Armenian and Russian, over the
// real container and the sandbox provider. Run it under Xvfb with the xcb platform.
//   kestrune-account-screens --out DIR [--scale N] [--only SCREEN] [--languages en,hy,ru]
// Writes DIR/<screen>/<screen>-<theme>-<language>@<N>x.png.
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <cstdio>
#include <functional>

#include "api/api_client.h"
#include "app.h"
#include "review_shots.h"
#include "sandbox_process.h"
#include "test_support.h"
#include "vpn/service_vpn_engine.h"

using namespace kestrune;
using kestrune::ui::pause;
using kestrune::ui::waitUntil;

namespace {

// Script for the fake bridge: its default reply reports the state as disconnected.
constexpr const char* kBridgeScript =
    R"({"default":{"send":["{\"id\":$ID,\"result\":{\"state\":\"disconnected\"}}"]}})";

// Calls a function of the review QML by name. QML functions take and return QVariant, hence the
// argument types here. An invalid arg means that the function is called without one, and a call
// that finds no function leaves the result invalid, which isTrue reads as false.
QVariant call(QObject& control, const char* method, QVariant arg = {}) {
  QVariant result;
  if (arg.isValid()) {
    QMetaObject::invokeMethod(&control, method, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, arg));
  } else {
    QMetaObject::invokeMethod(&control, method, Q_RETURN_ARG(QVariant, result));
  }
  return result;
}

// Waits until the sandbox logs the code for this address. The address is escaped so that its dots
// match only dots.
QString codeFor(testing::SandboxProcess& sandbox, const QString& email) {
  return sandbox.waitForLog(
      QRegularExpression("code for " + QRegularExpression::escape(email) + ": (\\d{6})"));
}

// Everything one picture needs: the sandbox it runs over and the control of the review QML.
struct Shot {
  // The references point into one pass of the loop in main, so a Shot must not be kept beyond it.
  testing::SandboxProcess& sandbox;
  Services& services;
  QObject& control;
  QString name;
};

// One row of the table in main. Each row gets a fresh app, is prepared once, and is then pictured
// in both themes and in each chosen language.
struct Screen {
  const char* name;
  bool atLimit;  // over the sandbox whose accounts allow two devices
  // 0 signs in the app's own device alone; 2 adds two more devices to the same account.
  int otherDevices;  // -1: signed out
  std::function<void(Shot&)> prepare;
  std::function<void(Shot&)> beforeEachShot = {};  // after each change of theme or language
};

// Builds the app's parts around the sandbox and the files in dir. The factories run only after
// this function has returned, so they capture their values by copy.
ServiceParts partsFor(testing::SandboxProcess& sandbox, const QString& dir) {
  ServiceParts parts;
  QUrl base = sandbox.baseUrl();
  QList<QSslCertificate> ca = sandbox.caCertificates();
  parts.config = [base, ca] {
    AppConfig c;
    c.apiBaseUris = {base};
    c.siteUri = base;
    c.extraCaCertificates = ca;
    return c;
  };
  parts.store = [] {
    auto store = std::make_unique<MemoryKeyValueStore>();
    // No session token is stored, so each app starts signed out and signInWithDevices signs it in
    // where a screen needs that.
    store->values = {{"intro_seen", "1"}};
    return store;
  };
  parts.describeDevice = [] { return DeviceInfo{QString("11"), QString("Office laptop")}; };
  QString script = dir + "/script.json", record = dir + "/record.txt";
  parts.engine = [script, record] {
    return std::make_unique<ServiceVpnEngine>([script, record] {
      return launchProcess(KESTRUNE_FAKE_BRIDGE, {script, record});
    });
  };
  parts.geoData = [dir] { return std::make_unique<GeoData>(dir + "/assets"); };
  // Reports success without opening anything, so the Telegram step can be pictured without
  // starting a browser.
  parts.openUrl = [](const QUrl&) { return true; };
  parts.deviceLanguages = [] { return QStringList{"en"}; };
  return parts;
}

// The app signs in with a trial; `others` more devices of the account sign in by Telegram and
// fetch the servers, so they count against the limit.
void signInWithDevices(Services& services, testing::SandboxProcess& sandbox, const QString& name,
                       int others) {
  // One address per picture: the sandbox limits how often one address asks for a code.
  const QString email = name + "@example.test";
  // The request comes first because codeFor waits for the log line that it causes.
  testing::waitTask(services.session().requestCode(email, "en"));
  testing::waitTask(services.session().verifyCode(email, codeFor(sandbox, email), "en"));
  testing::waitTask(services.session().startTrial("NL", "en"));
  testing::waitTask(services.api().servers());  // this device counts against the limit too
  const char* models[] = {"Pixel 8", "MacBook Air", "iPhone 15"};
  for (int i = 0; i < others; ++i) {
    DeviceIdentity d;
    // The screens share the sandboxes, so the id carries the picture's name: "account-devices-1-0"
    // and "account-devices-1-1" for the two other devices of account-devices at scale 1.
    d.deviceId = QStringLiteral("%1-%2").arg(name).arg(i);
    d.platform = i == 0 ? "android" : i == 1 ? "macos" : "ios";
    d.model = models[i % 3];
    ApiClient api({sandbox.baseUrl()}, d, sandbox.caCertificates(), std::chrono::seconds(5));
    TelegramLogin login = testing::waitTask(api.startTelegram());
    // The order matters: the login is started, granted, and seen as confirmed in the log before it
    // is checked, because the result of the check is dereferenced at once for its token.
    sandbox.command(("grant-telegram " + email).toUtf8());
    sandbox.waitForLog(QRegularExpression("confirmed for " + QRegularExpression::escape(email)));
    api.token = testing::waitTask(api.checkTelegram(login.secret))->sessionToken;
    testing::waitTask(api.servers());
  }
}

bool isTrue(const QVariant& v) { return v.toBool(); }

// Opens the page and waits up to 8 seconds for its data. A page that does not fill in is reported
// but still pictured, so the run goes on to the other screens.
void openAccount(Shot& shot) {
  call(shot.control, "openAccount");
  if (!waitUntil([&] { return isTrue(call(shot.control, "accountReady")); }, 8000)) {
    std::fprintf(stderr, "%s: the account page did not fill in\n", qPrintable(shot.name));
  }
  pause(600);  // the last entrances end
}

void waitForStep(Shot& shot, const char* step) {
  waitUntil([&] {
    // The current screen is looked up anew at each poll, since it may be missing or replaced while
    // the app moves between pages.
    QVariant screen = shot.control.property("app").value<QObject*>()->property("currentScreen");
    QObject* item = screen.value<QObject*>();
    return item && item->property("step").toString() == QLatin1String(step);
  }, 8000);
}

}  // namespace

// Reads the options, then starts one app per screen and saves its pictures. Returns 2 when no
// output directory is given, 1 when a picture could not be written or the run broke off, and 0
// otherwise.
int main(int argc, char** argv) {
  QString outDir, only;
  QStringList languages{"en", "hy", "ru"};
  QByteArray scale = "1";
  // Options are read in pairs of key and value. An unknown key is skipped together with its value,
  // and a last key without a value is not read.
  for (int i = 1; i + 1 < argc; i += 2) {
    QByteArray key = argv[i];
    if (key == "--out")
      outDir = QString::fromLocal8Bit(argv[i + 1]);
    else if (key == "--scale")
      scale = argv[i + 1];
    else if (key == "--only")
      only = QString::fromLocal8Bit(argv[i + 1]);
    else if (key == "--languages")
      languages = QString::fromLocal8Bit(argv[i + 1]).split(',');
  }
  if (outDir.isEmpty()) {
    std::fprintf(stderr, "usage: kestrune-account-screens --out DIR [--scale N] [--only SCREEN]\n");
    return 2;
  }
  // Qt reads these variables while the application object is constructed, so they have to be set
  // before it.
  qputenv("QT_SCALE_FACTOR", scale);
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");
  QGuiApplication application(argc, argv);

  const QList<Screen> screens = {
      {"signin-email", false, -1, [](Shot& s) { call(s.control, "typeEmail", "ann@example.test"); }},
      {"signin-code", false, -1,
       [](Shot& s) {
         call(s.control, "sendCode", s.name + "@example.test");
         waitForStep(s, "code");
         // The code itself is not used; the call only waits until the sandbox has logged it.
         codeFor(s.sandbox, s.name + "@example.test");
       }},
      {"signin-code-error", false, -1,
       [](Shot& s) {
         call(s.control, "sendCode", s.name + "@example.test");
         waitForStep(s, "code");
         QString wrong = codeFor(s.sandbox, s.name + "@example.test");
         // Raises the last digit by one, with 9 turning into 0, so 123459 becomes 123450. The
         // result has six digits and is sure to differ from the real code.
         wrong[5] = QChar('0' + (wrong[5].digitValue() + 1) % 10);
         call(s.control, "enterCode", wrong);
         // The check runs on the sandbox, so the picture has to wait for the error to arrive.
         waitUntil([&] { return !s.services.signIn().error().isEmpty(); }, 8000);
       }},
      {"signin-telegram", false, -1,
       [](Shot& s) {
         call(s.control, "startTelegram");
         waitForStep(s, "telegram");
       }},
      {"account-devices", false, 2, openAccount},
      {"account-limit", true, 1, openAccount},
      {"device-removal-dialog", true, 1,
       [](Shot& s) {
         openAccount(s);
         call(s.control, "askToRemoveDevice");
       }},
      {"account-settings", false, 0, openAccount,
       [](Shot& s) { call(s.control, "scrollToEnd"); }},
      {"language-sheet", false, 0,
       [](Shot& s) {
         openAccount(s);
         call(s.control, "chooseLanguage");
       }},
      {"code-dialog", false, 0,
       [](Shot& s) {
         openAccount(s);
         call(s.control, "addCode");
         // A code that does not exist: the dialog stays with the reason under the field.
         waitUntil([&] { return isTrue(call(s.control, "typeRedeemCode", "SPRING-2026")); }, 3000);
       },
       // Applied again in each language, so the reason is in that language.
       [](Shot& s) { call(s.control, "typeRedeemCode", "SPRING-2026"); }},
  };

  int written = 0, failed = 0;
  try {
    // With a limit of 5 the three devices of account-devices fit with room to spare. With a limit
    // of 2 the app and one other device already fill the account.
    testing::SandboxProcess roomy{{"--device-limit", "5"}};
    testing::SandboxProcess tight{{"--device-limit", "2"}};
    for (auto* s : {&roomy, &tight}) {
      testing::writeFile(s->serversFile(), R"({"directRouting":[],"servers":[]})");
    }
    for (const Screen& screen : screens) {
      if (!only.isEmpty() && only != screen.name) continue;
      testing::SandboxProcess& sandbox = screen.atLimit ? tight : roomy;
      // Declared before the engine and the app so that the directory with the bridge's script
      // outlives both.
      QTemporaryDir dir;
      testing::writeFile(dir.path() + "/script.json", kBridgeScript);
      QQmlEngine engine;
      RunningApp app = testing::waitTask(startApp(engine, partsFor(sandbox, dir.path())));
      Services& services = *app.services;
      // The sign-in below starts only after the app's own startup check has ended or 10 seconds
      // have passed.
      waitUntil([&] { return services.startupCheck().isDone(); }, 10000);
      const QString name = QString::fromLatin1(screen.name) + "-" + QString::fromLatin1(scale);
      if (screen.otherDevices >= 0) signInWithDevices(services, sandbox, name, screen.otherDevices);
      QQmlComponent component(&engine, QUrl("qrc:/kestrune/account-review/ReviewControl.qml"));
      std::unique_ptr<QObject> control(component.create());
      if (!control) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
      }
      // The control reaches the window through this property, and waitForStep reads it back, so it
      // must be set before prepare runs.
      control->setProperty("app", QVariant::fromValue<QObject*>(app.window.get()));
      app.window->show();
      pause(900);
      Shot shot{sandbox, services, *control, name};
      // Runs once per screen: an opened dialog or sheet then stays through the changes of theme
      // and language. What such a change undoes belongs in beforeEachShot.
      if (screen.prepare) screen.prepare(shot);
      QDir().mkpath(outDir + "/" + screen.name);
      for (bool dark : {true, false}) {
        testing::waitTask(services.appearance().choose(dark ? ThemeMode::dark : ThemeMode::light));
        for (const QString& lang : languages) {
          testing::waitTask(services.locale().choose(lang));
          waitUntil([&] { return control->property("settled").toBool(); }, 3000);
          if (screen.beforeEachShot) {
            pause(100);  // the texts of the language are laid out
            screen.beforeEachShot(shot);
          }
          pause(900);  // entrances, the list's arrival and the label cross-fades end
          QImage image = app.window->grabWindow();
          QString file = QStringLiteral("%1/%2/%2-%3-%4@%5x.png")
                             .arg(outDir, screen.name, dark ? "dark" : "light", lang,
                                  QString::fromLatin1(scale));
          // A failed picture is counted and the run goes on; the count decides the exit code.
          if (image.isNull() || !image.save(file)) {
            std::fprintf(stderr, "%s: could not write %s\n", screen.name, qPrintable(file));
            ++failed;
          } else {
            ++written;
          }
        }
      }
      // The control works on the window and the window's QML uses the services, so they are taken
      // down in that order.
      control.reset();
      waitUntil([&] { return services.vpn().ready().isDone(); }, 5000);
      app.window.reset();
      app.services.reset();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrune-account-screens: %s\n", e.what());
    return 1;
  }
  std::printf("kestrune-account-screens: %d images written to %s, %d failed\n", written,
              qPrintable(outDir), failed);
  return failed == 0 ? 0 : 1;
}
