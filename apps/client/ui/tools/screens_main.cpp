// kestrune-screens: renders every widget and sheet of the design system to PNG files for review,
// in both themes and in English, Armenian and Russian, over real controllers and the sandbox
// provider. Run it under Xvfb with the xcb platform (shader effects vanish off-screen).
//   kestrune-screens --out DIR [--scale N] [--only SCREEN]
// Writes DIR/<screen>/<screen>-<theme>-<language>@<N>x.png.
#include <QtQml/qqmlextensionplugin.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <cstdio>

#include "design_engine.h"
#include "l10n.h"
#include "records_qml.h"
#include "review_stack.h"
#include "sandbox_process.h"
#include "test_support.h"

// Refers to the statically linked plugin, so that the linker keeps it and the QML import of
// Kestrune.Design can be resolved.
Q_IMPORT_QML_PLUGIN(Kestrune_DesignPlugin)

using namespace kestrune;
using namespace kestrune::ui;

namespace {

// Each name serves as the QML file name, the output directory and the value that --only is
// compared with.
const char* kScreens[] = {"brand",          "power-button",  "latency-badge",   "flags",
                          "ip-card",        "traffic-meter", "location-picker", "location-search",
                          "country-picker", "buttons"};
// The first language is the one whose shot waits for the entrances, so the order matters to the
// loop in main.
const char* kLanguages[] = {"en", "hy", "ru"};

// Servers of the sandbox: locations in several countries, some reachable for the latency
// measurement (the sandbox's own port), some not (a closed port), and coming-soon locations.
QByteArray serversJson(int openPort) {
  struct Loc {
    const char* name;
    const char* cc;
    int port;
  };
  const Loc locs[] = {{"Frankfurt", "DE", openPort},
                      {"Amsterdam", "NL", openPort},
                      {"Yerevan", "AM", openPort},
                      {"Warsaw", "PL", 9},
                      {"Helsinki", "FI", openPort},
                      {"Madrid", "ES", openPort},
                      {"Paris", "FR", 9},
                      {"Tbilisi", "GE", openPort},
                      {"Zurich", "CH", openPort}};
  QByteArray out = R"({"directRouting":["geoip:private"],"servers":[)";
  int n = 0;
  for (const Loc& l : locs) {
    if (n) out += ",";
    // Placeholders are filled from the lowest number up, so the order of the arg calls must follow
    // %1 to %5. The first location gets the id "s0". The user id ends in n % 10, a single digit,
    // which keeps its length the same for any number of locations.
    out +=
        QStringLiteral(
            R"({"id":"s%1","name":"%2","countryCode":"%3","protocol":"reality","outbound":{)"
            R"("protocol":"vless","settings":{"vnext":[{"address":"127.0.0.1","port":%4,)"
            R"("users":[{"id":"6f1d2c1e-0000-4000-8000-00000000000%5","encryption":"none"}]}]},)"
            R"("streamSettings":{"network":"tcp","security":"reality","realitySettings":{)"
            R"("serverName":"www.example.test","fingerprint":"chrome","publicKey":"k","shortId":"ab"}}}})")
            .arg(n)
            .arg(l.name, l.cc)
            .arg(l.port)
            .arg(n % 10)
            .toUtf8();
    ++n;
  }
  out +=
      R"(],"comingSoon":[{"countryCode":"JP","names":{"en":"Japan","ru":"Япония","hy":"Ճապոնիա"}},)"
      R"({"countryCode":"BR","names":{"en":"Brazil","ru":"Бразилия","hy":"Բրազիլիա"}}]})";
  return out;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  // Events are processed between tests, because what is waited for, such as QML loading or a drawn
  // frame, happens in this same event loop.
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Lets the window draw two fresh frames.
void settle(QQuickWindow* window) {
  for (int i = 0; i < 2; ++i) {
    bool swapped = false;
    auto c = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    window->requestUpdate();
    // The result is ignored: a window that draws nothing costs at most about 2 s a pass and is
    // then grabbed as it is.
    waitUntil([&] { return swapped; }, 2000);
    // The handler refers to this pass's flag, so it must be disconnected before the flag goes out
    // of scope.
    QObject::disconnect(c);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QString outDir, only;
  QByteArray scale = "1";
  for (int i = 1; i + 1 < argc; i += 2) {
    QByteArray key = argv[i];
    if (key == "--out")
      outDir = QString::fromLocal8Bit(argv[i + 1]);
    else if (key == "--scale")
      scale = argv[i + 1];
    else if (key == "--only")
      only = QString::fromLocal8Bit(argv[i + 1]);
  }
  if (outDir.isEmpty()) {
    std::fprintf(stderr, "usage: kestrune-screens --out DIR [--scale N] [--only SCREEN]\n");
    return 2;
  }
  // Qt reads these while the application object is being made, so the arguments are parsed and the
  // scale is set before that.
  qputenv("QT_SCALE_FACTOR", scale);
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");
  QGuiApplication app(argc, argv);

  try {
    testing::SandboxProcess sandbox;
    // The port is known only once the sandbox runs, and the file must be written before the stacks
    // below ask for their servers.
    testing::writeFile(sandbox.serversFile(), serversJson(sandbox.baseUrl().port()));
    QUrl traceUrl = sandbox.baseUrl().resolved(QUrl("/cdn-cgi/trace"));
    // Locations are written as country code and name, and those used here all occur in
    // serversJson. The two lists are JSON arrays held as strings.
    QHash<QString, QString> prefs{
        {"favourite_locations", R"(["DE|Frankfurt","AM|Yerevan"])"},
        {"recent_locations", R"(["NL|Amsterdam","FI|Helsinki","DE|Frankfurt"])"},
        {"location", "AM|Yerevan"}};
    // A stack's service state is fixed by its script when it is built, so showing both states
    // takes two stacks. They share the sandbox but have separate accounts.
    ReviewStack idle(sandbox, ReviewStack::Service::disconnected, prefs, traceUrl);
    ReviewStack online(sandbox, ReviewStack::Service::connected, prefs, traceUrl);
    // An address check that can't reach its endpoint.
    TraceFetcher failing(online.vpn().engine(), QUrl("https://127.0.0.1:9/cdn-cgi/trace"), {});
    QVariantList countries = countriesToVariant(testing::waitTask(idle.api().countries()));

    // Declared after the stacks and the failing fetcher, so it is destroyed before the objects
    // that its context refers to.
    QQmlEngine engine;
    installDesign(engine);
    L10n l10n;
    L10n::registerQmlSingleton(&l10n);
    QQmlContext* ctx = engine.rootContext();
    // The context takes no ownership of these objects. They are set before any screen is created,
    // so that bindings find them on first evaluation.
    ctx->setContextProperty("idleVpn", &idle.vpn());
    ctx->setContextProperty("idleLatency", &idle.latency());
    ctx->setContextProperty("idleTrace", &idle.trace());
    ctx->setContextProperty("onlineVpn", &online.vpn());
    ctx->setContextProperty("onlineLatency", &online.latency());
    ctx->setContextProperty("onlineTrace", &online.trace());
    ctx->setContextProperty("failingTrace", &failing);
    ctx->setContextProperty("sandboxCountries", countries);

    int written = 0, failed = 0;
    // Each window is made in its theme, so that no colour animation is under way in a shot.
    for (bool dark : {true, false}) {
      // The theme is a QML singleton, so a small object sets it from QML. Its handler runs within
      // create(), after which the object can be deleted while the setting stays.
      QQmlComponent themeSetter(&engine);
      themeSetter.setData(QByteArray("import QtQuick\nimport Kestrune.Design\nQtObject {"
                                     " Component.onCompleted: { Theme.changeDuration = 0;"
                                     " Theme.dark = ") +
                              (dark ? "true" : "false") + "; } }",
                          QUrl());
      delete themeSetter.create();
      for (const char* name : kScreens) {
        if (!only.isEmpty() && only != name) continue;
        QQmlComponent component(&engine,
                                QUrl(QStringLiteral("qrc:/kestrune/screens/%1.qml").arg(name)));
        std::unique_ptr<QObject> root(component.create());
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        // Covers both a component that failed to load and a root that isn't a window. It adds one
        // failure, although three images are lost.
        if (!window) {
          std::fprintf(stderr, "%s: %s\n", name, qPrintable(component.errorString()));
          ++failed;
          continue;
        }
        QElapsedTimer screenTime;
        screenTime.start();
        window->show();
        QDir().mkpath(outDir + "/" + name);
        for (const char* lang : kLanguages) {
          l10n.setLocale(QString::fromLatin1(lang));
          // Asked again after each change of language. A timeout only warns and the shot is still
          // taken; a window without a "ready" property waits the full 15 s.
          if (!waitUntil([&] { return window->property("ready").toBool(); }, 15000)) {
            std::fprintf(stderr, "%s: not ready in 15 s\n", name);
          }
          QMetaObject::invokeMethod(window, "fitContent");
          // Entrances run once per window; a change of language redraws in place.
          int settleMs = lang == kLanguages[0] ? window->property("settleMs").toInt() : 0;
          // The elapsed time ends this wait, and the longer timeout is only a limit: a settleMs of
          // 600 ends after about 600 ms, with 1600 as the bound. A missing property reads as 0 and
          // skips the wait.
          if (settleMs > 0) {
            QElapsedTimer pause;
            pause.start();
            waitUntil([&] { return pause.elapsed() >= settleMs; }, settleMs + 1000);
          }
          // Comes after the language, size and entrance steps, so that the grabbed frame shows
          // their outcome.
          settle(window);
          QImage image = window->grabWindow();
          QString file =
              QStringLiteral("%1/%2/%2-%3-%4@%5x.png")
                  .arg(outDir, name, dark ? "dark" : "light", lang, QString::fromLatin1(scale));
          if (image.isNull() || !image.save(file)) {
            std::fprintf(stderr, "%s: could not write %s\n", name, qPrintable(file));
            ++failed;
          } else {
            ++written;
          }
        }
        std::fprintf(stderr, "%s (%s): %lld ms\n", name, dark ? "dark" : "light",
                     static_cast<long long>(screenTime.elapsed()));
      }
    }
    std::printf("kestrune-screens: %d images written to %s, %d failed\n", written,
                qPrintable(outDir), failed);
    // Exit status 0 means no failure was counted, 1 a failed image, a failed screen or an
    // exception, and 2 a missing --out.
    return failed == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    // An exception, for instance from setting up a stack, ends the whole run without the summary
    // line.
    std::fprintf(stderr, "kestrune-screens: %s\n", e.what());
    return 1;
  }
}
