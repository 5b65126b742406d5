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
#include "sandbox_process.h"
#include "test_support.h"
#include "vpn/service_vpn_engine.h"

using namespace kestrune;

namespace {

constexpr const char* kBridgeScript =
    R"({"default":{"send":["{\"id\":$ID,\"result\":{\"state\":\"disconnected\"}}"]}})";

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void pause(int ms) {
  waitUntil([] { return false; }, ms);
}

// One picture: how the app is set up, and what is done in it before each shot.
struct Screen {
  const char* name;
  enum class Update { offered, required } update;
  bool signedIn;
  std::function<void(QObject& control)> prepare;  // once, after start
};

struct Sandboxes {
  testing::SandboxProcess offered{{"--update", "0.2.0", "--min-version", "0.1.0"}};
  testing::SandboxProcess required{{"--update", "0.3.0", "--min-version", "0.2.0"}};
};

void call(QObject& control, const char* method, QVariant arg = {}) {
  if (arg.isValid()) {
    QMetaObject::invokeMethod(&control, method, Q_ARG(QVariant, arg));
  } else {
    QMetaObject::invokeMethod(&control, method);
  }
}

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
  parts.store = [] { return std::make_unique<MemoryKeyValueStore>(); };
  parts.describeDevice = [] { return DeviceInfo{}; };
  QString script = dir + "/script.json", record = dir + "/record.txt";
  parts.engine = [script, record] {
    return std::make_unique<ServiceVpnEngine>([script, record] {
      return launchProcess(KESTRUNE_FAKE_BRIDGE, {script, record});
    });
  };
  parts.geoData = [dir] { return std::make_unique<GeoData>(dir + "/assets"); };
  parts.openUrl = [](const QUrl&) { return true; };
  parts.deviceLanguages = [] { return QStringList{"en"}; };
  return parts;
}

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
  QString outDir, only;
  QStringList languages{"en", "hy", "ru"};
  QByteArray scale = "1";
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
    std::fprintf(stderr, "usage: kestrune-shell-screens --out DIR [--scale N] [--only SCREEN]\n");
    return 2;
  }
  qputenv("QT_SCALE_FACTOR", scale);
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");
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

  int written = 0, failed = 0;
  try {
    Sandboxes sandboxes;
    for (auto* s : {&sandboxes.offered, &sandboxes.required}) {
      testing::writeFile(s->serversFile(), R"({"directRouting":[],"servers":[]})");
    }
    for (const Screen& screen : screens) {
      if (!only.isEmpty() && only != screen.name) continue;
      testing::SandboxProcess& sandbox =
          screen.update == Screen::Update::required ? sandboxes.required : sandboxes.offered;
      QTemporaryDir dir;
      testing::writeFile(dir.path() + "/script.json", kBridgeScript);
      QQmlEngine engine;
      RunningApp app = testing::waitTask(startApp(engine, partsFor(sandbox, dir.path())));
      Services& services = *app.services;
      waitUntil([&] { return services.startupCheck().isDone(); }, 10000);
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
      QDir().mkpath(outDir + "/" + screen.name);
      for (bool dark : {true, false}) {
        testing::waitTask(services.appearance().choose(dark ? ThemeMode::dark : ThemeMode::light));
        for (const QString& lang : languages) {
          testing::waitTask(services.locale().choose(lang));
          waitUntil([&] { return control->property("settled").toBool(); }, 3000);
          pause(700);  // entrances and the label cross-fade end
          QImage image = app.window->grabWindow();
          QString file = QStringLiteral("%1/%2/%2-%3-%4@%5x.png")
                             .arg(outDir, screen.name, dark ? "dark" : "light", lang,
                                  QString::fromLatin1(scale));
          if (image.isNull() || !image.save(file)) {
            std::fprintf(stderr, "%s: could not write %s\n", screen.name, qPrintable(file));
            ++failed;
          } else {
            ++written;
          }
        }
      }
      control.reset();
      waitUntil([&] { return services.vpn().ready().isDone(); }, 5000);
      app.window.reset();
      app.services.reset();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrune-shell-screens: %s\n", e.what());
    return 1;
  }
  std::printf("kestrune-shell-screens: %d images written to %s, %d failed\n", written,
              qPrintable(outDir), failed);
  return failed == 0 ? 0 : 1;
}
