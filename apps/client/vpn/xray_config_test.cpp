/*
 * Checks two things: the JSON that buildXrayConfig returns, mostly compared as dumped text, and
 * the rule files that GeoData::prepare writes. The file tests each build a small tree in a
 * temporary folder, wait for the prepare task and read back what it left on disk. The tests share
 * no state.
 */
#include "vpn/xray_config.h"

#include <QTemporaryDir>
#include <QTest>

#include "test_support.h"
#include "vpn/geo_data.h"
#include "vpn/xray_config_test.h"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// The outbound is given as JSON text, so its key order is the one the test wrote, and the order
// checks below depend on that.
AppServer serverWith(const char* outbound) {
  Json j = Json::parse(R"({"id":"s1","name":"Berlin","countryCode":"DE"})");
  j["outbound"] = Json::parse(outbound);
  return AppServer::fromJson(j);
}

}  // namespace

// Comparing the dumped text makes key order count, which a comparison of parsed values could miss.
// The outbound here has no "tag", so the added one comes last in it. With both lists empty, only
// the two fixed rules remain.
void XrayConfigTest::wholeConfigurationInKeyOrder() {
  AppServer s = serverWith(
      R"({"protocol":"vless","settings":{"vnext":[{"address":"203.0.113.5","port":443}]}})");
  Json config = buildXrayConfig(s, {}, {});
  QCOMPARE(
      QString::fromStdString(config.dump()),
      QString(
          R"({"log":{"loglevel":"warning","access":"none"},)"
          R"("dns":{"servers":["1.1.1.1","8.8.8.8"],"queryStrategy":"UseIPv4"},)"
          R"("inbounds":[{"tag":"tun","port":0,"protocol":"tun","settings":{"name":"xray0","MTU":1500},)"
          R"("sniffing":{"enabled":true,"destOverride":["http","tls","quic"],"routeOnly":true}}],)"
          R"("outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"203.0.113.5","port":443}]},"tag":"proxy"},)"
          R"({"tag":"direct","protocol":"freedom"},{"tag":"block","protocol":"blackhole"},)"
          R"({"tag":"dns-out","protocol":"dns"}],)"
          R"("routing":{"domainStrategy":"IPIfNonMatch","rules":[)"
          R"({"type":"field","inboundTag":["tun"],"network":"udp","port":53,"outboundTag":"dns-out"},)"
          R"({"type":"field","ip":["0.0.0.0/8","10.0.0.0/8","100.64.0.0/10","127.0.0.0/8",)"
          R"("169.254.0.0/16","172.16.0.0/12","192.168.0.0/16","224.0.0.0/4","255.255.255.255/32",)"
          R"("::1/128","fc00::/7","fe80::/10","ff00::/8"],"outboundTag":"direct"}]}})"));
}

// Indexes 0 and 1 hold the fixed DNS and private range rules, so the lists start at 2: blocked
// domains, direct domains, direct addresses, five in all. Within a kind the given order is kept,
// even though "geoip:private" stood between the two geosite entries.
void XrayConfigTest::rulesSplitByKind() {
  AppServer s = serverWith(R"({"protocol":"vmess"})");
  Json rules = buildXrayConfig(s, {"geosite:private", "geoip:private", "geosite:cn"},
                               {"geosite:category-ads-all"})["routing"]["rules"];
  QCOMPARE(rules.size(), 5u);
  QCOMPARE(QString::fromStdString(rules[2].dump()),
           R"({"type":"field","domain":["geosite:category-ads-all"],"outboundTag":"block"})");
  QCOMPARE(QString::fromStdString(rules[3].dump()),
           R"({"type":"field","domain":["geosite:private","geosite:cn"],"outboundTag":"direct"})");
  QCOMPARE(QString::fromStdString(rules[4].dump()),
           R"({"type":"field","ip":["geoip:private"],"outboundTag":"direct"})");
  // Without blocked or direct domains those two rules drop out, and the address rule moves up from
  // index 4 to 2.
  Json noAds = buildXrayConfig(s, {"geoip:private"}, {})["routing"]["rules"];
  QCOMPARE(noAds.size(), 3u);
  QVERIFY(noAds[2]["ip"][0] == "geoip:private");
}

// The counterpart of the key order test: a "tag" that is already there gets the new value but
// keeps its first place.
void XrayConfigTest::presentTagStaysInPlace() {
  AppServer s = serverWith(R"({"tag":"server-7","protocol":"trojan","settings":{}})");
  Json proxy = buildXrayConfig(s, {}, {})["outbounds"][0];
  QCOMPARE(QString::fromStdString(proxy.dump()),
           R"({"tag":"proxy","protocol":"trojan","settings":{}})");
  // The server record itself is not changed.
  QVERIFY(s.outbound["tag"] == "server-7");
}

// The lists are joined in the order of the rules, not by name: "geoip:ru" comes before
// "geoip:private", so its bytes do too. The two kinds are mixed in the input and must end up in
// separate files. "geoip:none" has no list in the assets, so it is left out of the returned rules
// without failing the call.
void XrayConfigTest::prepareConcatenatesListsInRuleOrder() {
  QTemporaryDir dir;
  QString assets = dir.path() + "/assets", out = dir.path() + "/support/xray";
  writeFile(assets + "/geoip-private.dat", "IP-PRIVATE;");
  writeFile(assets + "/geoip-ru.dat", "IP-RU;");
  writeFile(assets + "/geosite-private.dat", "SITE-PRIVATE;");
  writeFile(assets + "/geosite-category-ads-all.dat", "ADS;");
  GeoData geo(assets, [out] { return out; });
  GeoFiles files = waitTask(geo.prepare(
      {"geoip:ru", "geosite:private", "geoip:private", "geosite:category-ads-all", "geoip:none"}));
  QCOMPARE(files.directory, out);
  QCOMPARE(files.rules, (QStringList{"geoip:ru", "geosite:private", "geoip:private",
                                     "geosite:category-ads-all"}));
  QCOMPARE(readFile(out + "/geoip.dat"), "IP-RU;IP-PRIVATE;");
  QCOMPARE(readFile(out + "/geosite.dat"), "SITE-PRIVATE;ADS;");
  // Every prepare replaces both files.
  files = waitTask(geo.prepare({"geosite:private"}));
  // The second call names no geoip rule, so geoip.dat must be emptied and not keep
  // "IP-RU;IP-PRIVATE;" from the first.
  QCOMPARE(readFile(out + "/geoip.dat"), "");
  QCOMPARE(readFile(out + "/geosite.dat"), "SITE-PRIVATE;");
}

// Only the last rule is well formed and has a list. The others lack a name, have a second colon,
// use another kind or hold a path in the name. The file one level above the assets folder must not
// reach the output, so geoip.dat holds "P;" alone.
void XrayConfigTest::prepareSkipsMalformedAndMissingRules() {
  QTemporaryDir dir;
  QString assets = dir.path() + "/assets/xray";
  writeFile(assets + "/geoip-private.dat", "P;");
  writeFile(dir.path() + "/assets/geoip-secret.dat", "OUTSIDE;");
  GeoData geo(assets, [&dir] { return dir.path() + "/out"; });
  GeoFiles files = waitTask(geo.prepare(
      {"geoip", "geoip:private:x", "domain:private", "geoip:../geoip-secret", "geoip:private"}));
  QCOMPARE(files.rules, QStringList{"geoip:private"});
  QCOMPARE(readFile(dir.path() + "/out/geoip.dat"), "P;");
}

// Neither the assets folder nor any level of a/b/xray exists beforehand. With no rules, prepare
// still makes the whole output path and writes both files with no content.
void XrayConfigTest::prepareWithNoRulesWritesEmptyFiles() {
  QTemporaryDir dir;
  GeoData geo(dir.path() + "/none", [&dir] { return dir.path() + "/a/b/xray"; });
  GeoFiles files = waitTask(geo.prepare({}));
  QVERIFY(files.rules.isEmpty());
  QVERIFY(QFile::exists(dir.path() + "/a/b/xray/geoip.dat"));
  QCOMPARE(QFileInfo(dir.path() + "/a/b/xray/geosite.dat").size(), 0);
}

// A regular file stands where a parent folder would be needed, so the output folder can't be made,
// and the task must fail with FileSystemError even though there are no rules to copy.
void XrayConfigTest::prepareFailsWhenTheFolderCannotBeMade() {
  QTemporaryDir dir;
  writeFile(dir.path() + "/file", "x");
  GeoData geo(dir.path(), [&dir] { return dir.path() + "/file/xray"; });
  QVERIFY(caught<FileSystemError>(failureOf(geo.prepare({}))));
}

// Supplies main() with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(XrayConfigTest)
