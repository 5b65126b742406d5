/*
 * Tests how the records are read from JSON and the values computed from them. Most tests build a
 * valid JSON object, spoil one field and expect a refusal through fails, so the spoiled field is
 * the only possible cause. The endpoint, daysLeft and versions tests are driven by tables: each
 * _data slot fills rows, and the slot of the same name runs once per row.
 */
#include "api/records.h"

#include <QTest>

using namespace kestrune;

namespace {

Json parse(const char* text) { return Json::parse(text); }

// True when the call throws one of the two reading errors. Other exceptions pass through and fail
// the test, so an unrelated error is not taken for a refusal.
template <typename F>
bool fails(F&& f) {
  try {
    f();
  } catch (const JsonTypeError&) {
    return true;
  } catch (const JsonFormatError&) {
    return true;
  }
  return false;
}

// Builds a server without a protocol key, so a test that does not add one gets the default,
// reality. Passing nullptr as the country writes an explicit null.
Json server(const char* id, const char* name, Json countryCode, Json outbound = Json::object()) {
  Json j = Json::object();
  j["id"] = id;
  j["name"] = name;
  j["countryCode"] = countryCode;
  j["outbound"] = outbound;
  return j;
}

}  // namespace

// Qt Test finds the slots by name and pairs a slot with its _data slot, so renaming one of a pair
// means renaming the other.
class RecordsTest : public QObject {
  Q_OBJECT
 private slots:
  void enumerationsDefault();
  void serverListStrictness();
  void accountStrictness();
  void referralLink();
  void telegramAndDevices();
  void toJsonRoundTripsInKeyOrder();
  void locations();
  void endpoint_data();
  void endpoint();

  void daysLeft_data();
  void daysLeft();

  void names();
  void versions_data();
  void versions();
};

// Unknown values must not fail the read: wrong case and even a number fall back to the default.
// Only the exact spellings "xhttp" and "PAID" select the other value.
void RecordsTest::enumerationsDefault() {
  Json s = server("a", "Berlin", "DE");
  s["protocol"] = "XHTTP";
  QCOMPARE(AppServer::fromJson(s).protocol, ServerProtocol::reality);
  s["protocol"] = "xhttp";
  QCOMPARE(AppServer::fromJson(s).protocol, ServerProtocol::xhttp);
  s["protocol"] = 7;
  QCOMPARE(AppServer::fromJson(s).protocol, ServerProtocol::reality);

  Json sub =
      parse(R"({"expiresAt":"2030-01-01T00:00:00Z","kind":"paid","active":true,"country":"DE"})");
  QCOMPARE(AppSubscription::fromJson(sub).kind, AccessKind::trial);
  sub["kind"] = "PAID";
  QCOMPARE(AppSubscription::fromJson(sub).kind, AccessKind::paid);
}

// Starts from a valid answer with an empty server list and no coming-soon key; that key may be
// missing or null. Each bad case below works on its own copy, so the faults do not add up.
void RecordsTest::serverListStrictness() {
  Json ok = parse(
      R"({"servers":[],"directRouting":["geoip:private"],"expiresAt":"2030-01-01T00:00:00Z"})");
  QVERIFY(AppServers::fromJson(ok).comingSoon.isEmpty());
  ok["comingSoon"] = nullptr;
  QVERIFY(AppServers::fromJson(ok).comingSoon.isEmpty());

  Json noDirect = ok;
  noDirect.erase("directRouting");
  QVERIFY(fails([&] { AppServers::fromJson(noDirect); }));
  Json badRule = ok;
  badRule["directRouting"] = Json::array({"geoip:private", 5});
  QVERIFY(fails([&] { AppServers::fromJson(badRule); }));
  Json badDate = ok;
  // A date without a time does not match the date-time form, though the value is not kept in the
  // record.
  badDate["expiresAt"] = "2030-01-01";
  QVERIFY(fails([&] { AppServers::fromJson(badDate); }));
  Json badServer = ok;
  // The first server is valid and the second lacks its outbound, which shows that one bad entry
  // refuses the whole list.
  badServer["servers"] =
      Json::array({server("a", "A", nullptr), parse(R"({"id":"b","name":"B"})")});
  QVERIFY(fails([&] { AppServers::fromJson(badServer); }));
  QVERIFY(fails([&] { AppServers::fromJson(Json::array()); }));
}

// A null telegram reads as false and a missing subscription as none, but trialAvailable has no
// default: it must be present and a real boolean, so "yes" is refused.
void RecordsTest::accountStrictness() {
  Json me = parse(R"({"telegram":null,"language":"en","trialAvailable":true})");
  AppMe read = AppMe::fromJson(me);
  QCOMPARE(read.telegram, false);
  QVERIFY(!read.subscription);
  me.erase("trialAvailable");
  QVERIFY(fails([&] { AppMe::fromJson(me); }));
  Json wrongKind = parse(R"({"language":"en","trialAvailable":"yes"})");
  QVERIFY(fails([&] { AppMe::fromJson(wrongKind); }));
}

void RecordsTest::referralLink() {
  QCOMPARE(Referral::fromJson(
               parse(R"({"botLink":"b","webLink":"w","invited":1,"rewarded":0,"days":7})"))
               .link,
           "b");
  // Null is treated like a missing key, so the web link takes its place.
  QCOMPARE(Referral::fromJson(
               parse(R"({"botLink":null,"webLink":"w","invited":1,"rewarded":0,"days":7})"))
               .link,
           "w");
  QVERIFY(fails([] { Referral::fromJson(parse(R"({"invited":1,"rewarded":0,"days":7})")); }));
  // A fractional count is refused rather than cut to 1.
  QVERIFY(fails(
      [] { Referral::fromJson(parse(R"({"webLink":"w","invited":1.5,"rewarded":0,"days":7})")); }));
}

void RecordsTest::telegramAndDevices() {
  auto badUrl = [] {
    // The space in the host and the broken percent escape make the address invalid, which surfaces
    // as a format error, not a type error.
    TelegramLogin::fromJson(
        parse(R"({"botUrl":"http://a b/%zz","secret":"s","expiresAt":"2030-01-01T00:00:00Z"})"));
  };
  QVERIFY(fails(badUrl));
  Devices d = Devices::fromJson(parse(
      R"({"limit":2,"devices":[{"id":"x","addedAt":"2026-01-02T03:04:05+02:00","current":true}]})"));
  // 03:04:05 at +02:00 is 01:04:05 in UTC.
  QCOMPARE(d.devices[0].addedAt, QDateTime(QDate(2026, 1, 2), QTime(1, 4, 5), Qt::UTC));
  // The operating system version is not stored in Device, yet a number in its place must still
  // refuse the answer.
  auto badOs = [] {
    Devices::fromJson(parse(
        R"({"limit":2,"devices":[{"id":"x","osVersion":3,"addedAt":"2026-01-02T03:04:05Z","current":true}]})"));
  };
  QVERIFY(fails(badOs));
  // No zone: local time.
  Device local =
      Device::fromJson(parse(R"({"id":"x","addedAt":"2026-01-02T03:04:05","current":false})"));
  QCOMPARE(local.addedAt, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::LocalTime));
}

// Compares the written text, not the parsed values, because only the text shows a change in key
// order. The input has no protocol, so the output gains "reality", and the missing country is
// written as null.
void RecordsTest::toJsonRoundTripsInKeyOrder() {
  Json outbound = parse(R"({"protocol":"vless","settings":{"vnext":[]},"tag":"x"})");
  AppServer s = AppServer::fromJson(server("a", "Berlin", nullptr, outbound));
  QCOMPARE(
      QString::fromStdString(s.toJson().dump()),
      QString(
          R"({"id":"a","name":"Berlin","countryCode":null,"protocol":"reality","outbound":{"protocol":"vless","settings":{"vnext":[]},"tag":"x"}})"));
  QCOMPARE(AppServer::fromJson(s.toJson()), s);
}

// Servers 1 and 2 share a key and collapse into one; the third has the same name but no country,
// so it remains a location of its own.
void RecordsTest::locations() {
  AppServers list;
  list.servers = {AppServer::fromJson(server("1", "Berlin", "DE")),
                  AppServer::fromJson(server("2", "Berlin", "DE")),
                  AppServer::fromJson(server("3", "Berlin", nullptr))};
  QList<AppServer> locs = list.locations();
  QCOMPARE(locs.size(), 2);
  QCOMPARE(locs[0].locationKey(), "DE|Berlin");
  QCOMPARE(locs[1].locationKey(), "|Berlin");
}

// Rows fall into three groups: a missing part gives "none", a part of the wrong kind gives
// "error", and the rest spell out the endpoint.
void RecordsTest::endpoint_data() {
  QTest::addColumn<QString>("outbound");
  QTest::addColumn<QString>("expected");  // "none", "error" or "address:port/name"
  QTest::newRow("no settings") << R"({})"
                               << "none";
  QTest::newRow("empty vnext") << R"({"settings":{"vnext":[]}})"
                               << "none";
  QTest::newRow("servers form") << R"({"settings":{"servers":[{"address":"a","port":1}]}})"
                                << "none";
  QTest::newRow("no port") << R"({"settings":{"vnext":[{"address":"a"}]}})"
                           << "none";
  // A null realitySettings must not block the fallback to the TLS settings.
  QTest::newRow("reality null, tls name")
      << R"({"settings":{"vnext":[{"address":"a","port":443}]},"streamSettings":{"realitySettings":null,"tlsSettings":{"serverName":"x.test"}}})"
      << "a:443/x.test";
  // Nothing follows the slash because an empty server name is left unset.
  QTest::newRow("empty name")
      << R"({"settings":{"vnext":[{"address":"a","port":443}]},"streamSettings":{"tlsSettings":{"serverName":""}}})"
      << "a:443/";
  QTest::newRow("reality first")
      << R"({"settings":{"vnext":[{"address":"a","port":443}]},"streamSettings":{"realitySettings":{"serverName":"r"},"tlsSettings":{"serverName":"t"}}})"
      << "a:443/r";
  QTest::newRow("settings wrong kind") << R"({"settings":[]})"
                                       << "error";
  QTest::newRow("vnext wrong kind") << R"({"settings":{"vnext":{}}})"
                                    << "error";
  QTest::newRow("peer wrong kind") << R"({"settings":{"vnext":[1]}})"
                                   << "error";
  QTest::newRow("port text") << R"({"settings":{"vnext":[{"address":"a","port":"1"}]}})"
                             << "error";
  QTest::newRow("stream wrong kind")
      << R"({"settings":{"vnext":[{"address":"a","port":1}]},"streamSettings":3})"
      << "error";
}

// Folds the three outcomes into one text so that a single column can hold the expectation. An
// unset server name prints as empty, which is why "a:443/" stands for an endpoint without a name.
void RecordsTest::endpoint() {
  QFETCH(QString, outbound);
  QFETCH(QString, expected);
  AppServer s = AppServer::fromJson(server("a", "A", nullptr, Json::parse(outbound.toStdString())));
  QString got;
  try {
    auto ep = s.endpoint();
    got = ep ? ep->address + ":" + QString::number(ep->port) + "/" + ep->serverName.value_or("")
             : "none";
  } catch (const JsonTypeError&) {
    got = "error";
  }
  QCOMPARE(got, expected);
}

// The rows sit on both sides of the rounding steps. 86460 seconds are 1441 minutes, and (1441 +
// 1439) / 1440 gives 2. 48:00:30 drops to 2880 minutes and stays at 2; one full minute past 48
// hours gives 3.
void RecordsTest::daysLeft_data() {
  QTest::addColumn<qint64>("secondsLeft");
  QTest::addColumn<int>("days");
  QTest::newRow("expired") << qint64(-10) << 0;
  QTest::newRow("under a minute") << qint64(59) << 0;
  QTest::newRow("exactly a day") << qint64(86400) << 1;
  QTest::newRow("a day and a minute") << qint64(86460) << 2;
  QTest::newRow("47:59:59") << qint64(47 * 3600 + 59 * 60 + 59) << 2;
  QTest::newRow("48:00:30") << qint64(48 * 3600 + 30) << 2;
  QTest::newRow("48:01") << qint64(48 * 3600 + 60) << 3;
}

void RecordsTest::daysLeft() {
  QFETCH(qint64, secondsLeft);
  QFETCH(int, days);
  // The same moment is used to build the expiry and to ask for the days, so the time the test
  // takes cannot shift a row across a boundary.
  QDateTime now = QDateTime::currentDateTimeUtc();
  AppSubscription sub;
  sub.expiresAt = now.addSecs(secondsLeft);
  QCOMPARE(sub.daysLeft(now), days);
}

void RecordsTest::names() {
  Country c = Country::fromJson(parse(
      R"({"code":"DE","flag":"x","names":{"en":"Germany","ru":"Германия"},"trialDays":3,"featured":true})"));
  // There is no Armenian name, so English is used; once the names are cleared below, only the code
  // is left.
  QCOMPARE(c.name("hy"), "Germany");
  QCOMPARE(c.name("ru"), QString::fromUtf8("Германия"));
  c.names.clear();
  QCOMPARE(c.name("hy"), "DE");
  // A name that is not a text refuses the location, even though the key itself is fine.
  auto badName = [] {
    ComingSoonLocation::fromJson(parse(R"({"countryCode":"FR","names":{"en":1}})"));
  };
  QVERIFY(fails(badName));
}

void RecordsTest::versions_data() {
  QTest::addColumn<QString>("a");
  QTest::addColumn<QString>("b");
  QTest::addColumn<int>("sign");
  QTest::newRow("0.1.10 > 0.1.9") << "0.1.10"
                                  << "0.1.9" << 1;
  QTest::newRow("1.2 == 1.2.0") << "1.2"
                                << "1.2.0" << 0;
  QTest::newRow("fourth part ignored") << "1.2.3.9"
                                       << "1.2.3" << 0;
  QTest::newRow("non-number is 0") << "1.x"
                                   << "1.0" << 0;
  QTest::newRow("older") << "0.1.2"
                         << "0.2.0" << -1;
}

void RecordsTest::versions() {
  QFETCH(QString, a);
  QFETCH(QString, b);
  QFETCH(int, sign);
  int r = compareVersions(a, b);
  // Reduces the result to -1, 0 or 1, since compareVersions promises only a sign.
  QCOMPARE((r > 0) - (r < 0), sign);
}

// Runs with a core application only, so no display is needed. The moc file is included after it
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(RecordsTest)
#include "records_test.moc"
