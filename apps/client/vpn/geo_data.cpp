/*
 * Turns routing rules such as "geoip:de" into two combined list files and reports which of the
 * rules they cover. A rule must pass a shape check and then have a file in the assets folder; one
 * that fails either is skipped silently, while a list that exists but can't be opened throws
 * FileSystemError. The output folder is asked for and written only after the loop over the rules,
 * so such a failure leaves earlier output as it was.
 */
#include "vpn/geo_data.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace kestrune {
namespace {

// QSaveFile fills a temporary file and replaces the target only in commit(), so a failure at any
// of the three steps leaves the previous file whole.
void writeFile(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    throw FileSystemError("geodata: cannot write " + path.toStdString() + ": " +
                          file.errorString().toStdString());
  }
}

}  // namespace

GeoData::GeoData(QString assetsDirectory, std::function<QString()> directory)
    : assets_(std::move(assetsDirectory)), directory_(std::move(directory)) {}

QString GeoData::defaultDirectory() {
  return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/xray";
}

QString GeoData::defaultAssetsDirectory() {
  QString env = qEnvironmentVariable("KESTRUNE_LISTS_DIR");
  if (!env.isEmpty()) return env;
  QString beside = QCoreApplication::applicationDirPath() + "/xray";
  if (QDir(beside).exists()) return beside;
  return QStringLiteral(KESTRUNE_DEFAULT_LISTS_DIR);
}

QCoro::Task<GeoFiles> GeoData::prepare(QStringList rules) {
  QByteArray geoip, geosite;
  GeoFiles files;
  for (const QString& rule : rules) {
    // "geoip:de" splits into "geoip" and "de" and leads to "geoip-de.dat"; a rule with no colon or
    // with two gives one or three parts and is skipped.
    QStringList parts = rule.split(':');
    if (parts.size() != 2) continue;
    const QString& kind = parts[0];
    if (kind != "geoip" && kind != "geosite") continue;
    // A list name is one file name inside the assets folder, never a path.
    if (parts[1].isEmpty() || parts[1].contains('/') || parts[1].contains('\\') ||
        parts[1].startsWith('.')) {
      continue;
    }
    QFile asset(assets_ + "/" + kind + "-" + parts[1] + ".dat");
    if (!asset.exists()) continue;
    if (!asset.open(QIODevice::ReadOnly)) {
      throw FileSystemError("geodata: cannot read " + asset.fileName().toStdString() + ": " +
                            asset.errorString().toStdString());
    }
    (kind == "geoip" ? geoip : geosite).append(asset.readAll());
    files.rules.append(rule);
  }
  files.directory = directory_();
  if (!QDir().mkpath(files.directory)) {
    throw FileSystemError("geodata: cannot create " + files.directory.toStdString());
  }
  // Both files are written on each call, empty when no rule of that kind matched, so lists from an
  // earlier call don't linger.
  writeFile(files.directory + "/geoip.dat", geoip);
  writeFile(files.directory + "/geosite.dat", geosite);
  co_return files;
}

}  // namespace kestrune
