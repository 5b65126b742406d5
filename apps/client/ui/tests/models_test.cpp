// The C++ side of the design system: the motion setting, the flag images and the models that
// screens bind to, over the real VPN controller, the sandbox provider and the stand-in bridge.
#include "models_test.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include "design_engine.h"
#include "desktop_motion.h"
#include "flag_image_provider.h"
#include "review_stack.h"
#include "sandbox_process.h"
#include "test_support.h"

Q_IMPORT_QML_PLUGIN(Kestrune_DesignPlugin)

using namespace kestrune;
using namespace kestrune::ui;

namespace {

// Three servers in two places: a and b share Berlin, DE, so a list by location has two rows,
// DE|Berlin and FR|Paris. Japan appears only under comingSoon.
QByteArray servers() {
  QByteArray one =
      R"({"id":"%1","name":"%2","countryCode":"%3","protocol":"reality","outbound":{)"
      R"("protocol":"vless","settings":{"vnext":[{"address":"127.0.0.1","port":9,)"
      R"("users":[{"id":"6f1d2c1e-0000-4000-8000-000000000001","encryption":"none"}]}]}}})";
  auto server = [&](const char* id, const char* name, const char* cc) {
    // The arg() call with several strings fills %1 to %3 in one pass, so a percent sign in a value
    // would not be replaced again.
    return QString::fromUtf8(one).arg(id, name, cc).toUtf8();
  };
  return R"({"directRouting":["geoip:private"],"servers":[)" + server("a", "Berlin", "DE") + "," +
         server("b", "Berlin", "DE") + "," + server("c", "Paris", "FR") +
         R"(],"comingSoon":[{"countryCode":"JP","names":{"en":"Japan"}}]})";
}

// Runs a QML expression with `vpn` in scope that ends by assigning `done`; gives `result`.
QVariant evaluate(QQmlEngine& engine, QObject* vpn, const QByteArray& body) {
  // Must be set before create(), because the body runs in Component.onCompleted during that call.
  engine.rootContext()->setContextProperty("vpn", vpn);
  QQmlComponent component(&engine);
  component.setData(
      "import QtQuick\nQtObject { property var result; property bool done: false\n"
      "Component.onCompleted: {" +
          body + "} }",
      QUrl());
  std::unique_ptr<QObject> o(component.create());
  if (!o) {
    qWarning() << component.errorString();
    return {};
  }
  // The promise settles later, so the event loop has to run until the body sets done. After 10 s,
  // or when the component fails to build, the caller gets an invalid QVariant, whose toMap() is
  // empty.
  bool ok = QTest::qWaitFor([&] { return o->property("done").toBool(); }, 10000);
  return ok ? o->property("result") : QVariant();
}

}  // namespace

// The variable decides when it is 1 or 0; only without it does the desktop's setting count. Each
// case builds a new DesktopMotion after the environment is set.
void ModelsTest::reduceMotionFollowsTheEnvironment() {
  qputenv("KESTRUNE_REDUCE_MOTION", "1");
  QVERIFY(DesktopMotion().reduceMotion());
  qputenv("KESTRUNE_REDUCE_MOTION", "0");
  QVERIFY(!DesktopMotion().reduceMotion());
  // No desktop answers here (no session bus): animations stay on.
  qunsetenv("KESTRUNE_REDUCE_MOTION");
  QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  // An address where nothing listens keeps the setting of the machine running the test out of the
  // result.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrune-test-bus");
  DesktopMotion desktop;
  // Gives a late answer or error from the bus time to arrive before the value is read.
  QTest::qWait(50);
  QVERIFY(!desktop.reduceMotion());
  qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
}

// A flag path needs exactly two letters, in either case: "DE" gives de.svg, while three letters or
// a digit give an empty path.
void ModelsTest::flagsArePaintedRound() {
  QCOMPARE(FlagImageProvider::flagPath("DE"), QStringLiteral(":/kestrune/flags/de.svg"));
  QCOMPARE(FlagImageProvider::flagPath("deu"), QString());
  QCOMPARE(FlagImageProvider::flagPath("d1"), QString());
  FlagImageProvider flags;
  QSize size;
  QImage de = flags.requestImage("de", &size, QSize(40, 40));
  QCOMPARE(size, QSize(40, 40));
  // The centre of a corner pixel lies about 27.6 px from the middle of the 40 px image, outside a
  // circle of radius 20, so it must be fully transparent.
  QCOMPARE(qAlpha(de.pixel(0, 0)), 0);
  QCOMPARE(qAlpha(de.pixel(39, 39)), 0);
  QCOMPARE(qAlpha(de.pixel(20, 20)), 255);
  // The edge is antialiased: partly covered pixels lie between.
  int partial = 0;
  // In row 2 a circle of radius 20 has its edges near x = 10.3 and x = 29.7, so the pixels there
  // are only partly covered.
  for (int x = 0; x < 40; ++x) {
    int a = qAlpha(de.pixel(x, 2));
    if (a > 0 && a < 255) ++partial;
  }
  QVERIFY(partial > 0);
  // Two letters pass as a code, but without a flag for them the image is null.
  QVERIFY(flags.requestImage("qq", &size, QSize(40, 40)).isNull());
}

// Follows one model from before the server list is loaded, when state and stored favourites are
// already readable but location is null, through loading, a changed favourite and the traffic
// counters.
void ModelsTest::vpnModelReadsTheController() {
  testing::SandboxProcess sandbox;
  testing::writeFile(sandbox.serversFile(), servers());
  ReviewStack stack(sandbox, ReviewStack::Service::connected,
                    {{"favourite_locations", R"(["FR|Paris"])"}}, sandbox.baseUrl());
  VpnModel& vpn = stack.vpn();
  QCOMPARE(vpn.state(), QStringLiteral("connected"));
  QVERIFY(vpn.since().toDateTime().isValid());
  QCOMPARE(vpn.favourites(), QStringList{"FR|Paris"});
  QVERIFY(vpn.location().isNull());

  QQmlEngine engine;
  installDesign(engine);
  QVariantMap outcome =
      evaluate(engine, &vpn, "vpn.loadServers().then(o => { result = o; done = true })").toMap();
  QCOMPARE(outcome.value("ok").toBool(), true);
  QVERIFY(vpn.hasServers());
  // One row per location key, in list order.
  QVariantList locations = vpn.locations();
  // The two Berlin servers fold into one row.
  QCOMPARE(locations.size(), 2);
  QCOMPARE(locations[0].toMap().value("key").toString(), QStringLiteral("DE|Berlin"));
  QCOMPARE(locations[1].toMap().value("countryCode").toString(), QStringLiteral("FR"));
  QCOMPARE(vpn.comingSoon()[0].toMap().value("countryCode").toString(), QStringLiteral("JP"));
  QCOMPARE(vpn.server().toMap().value("key").toString(), QStringLiteral("DE|Berlin"));

  // Created after loading, so the signals it counts come from the favourite and not from the list.
  QSignalSpy changed(&vpn, &VpnModel::changed);
  vpn.toggleFavourite("DE|Berlin");
  QVERIFY(QTest::qWaitFor([&] { return vpn.favourites().size() == 2; }, 5000));
  QVERIFY(!changed.isEmpty());
  // Asks the controller as well, to show that the change went past the model.
  QVERIFY(stack.controller().isFavourite("DE|Berlin"));

  QVariantMap counters =
      evaluate(engine, &vpn, "vpn.traffic().then(c => { result = c; done = true })").toMap();
  QVERIFY(counters.value("down").toLongLong() > 0);
  QVERIFY(counters.contains("up"));
}

void ModelsTest::latencyModelMeasuresTheLocations() {
  testing::SandboxProcess sandbox;
  testing::writeFile(sandbox.serversFile(), servers());
  ReviewStack stack(sandbox, ReviewStack::Service::disconnected, {}, sandbox.baseUrl());
  LatencyModel& latency = stack.latency();
  // The call must be harmless with an empty list, and leave no results behind.
  latency.measureLocations();  // no server list yet: nothing to measure
  QVERIFY(latency.results().isEmpty());
  testing::waitTask(stack.controller().loadServers());
  latency.measureLocations();
  // Waiting for the size matters: value() returns a null QVariant for a missing key too, so only
  // with both entries present does null mean unreachable.
  QVERIFY(QTest::qWaitFor([&] { return latency.results().size() == 2; }, 10000));
  // Port 9 on loopback refuses: both locations are unreachable.
  QVERIFY(latency.results().value("DE|Berlin").isNull());
  QVERIFY(!latency.measuring());
}

// Supplies main() and runs the private slots of ModelsTest.
QTEST_MAIN(ModelsTest)
