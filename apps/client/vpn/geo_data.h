#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace kestrune {

class FileSystemError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct GeoFiles {
  QString directory;
  QStringList rules;  // the rules whose list file was found, in request order
};

// Assembles "geoip.dat" and "geosite.dat" from the routing lists shipped with the app, one
// file per list ("<kind>-<list>.dat" in the assets folder); files of one kind join by plain
// concatenation.
class GeoData {
 public:
  GeoData(QString assetsDirectory, std::function<QString()> directory = defaultDirectory);

  QCoro::Task<GeoFiles> prepare(QStringList rules);

  // The per-user application-support folder of the app, followed by "/xray".
  static QString defaultDirectory();
  // The folder of the shipped lists: KESTRUNE_LISTS_DIR when set, else "xray" beside the
  // executable when present, else the build's list folder.
  static QString defaultAssetsDirectory();

 private:
  QString assets_;
  std::function<QString()> directory_;
};

}  // namespace kestrune
