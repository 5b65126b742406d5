/*
 * Helpers for screenshot programs: arguments become a ReviewOptions plus two Qt scale variables,
 * waits run the event loop, and ShotWriter turns images into counted PNG files. One scale value
 * sets both Qt's rendering and the file name, so the two agree.
 */
#include "review_shots.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>

namespace kestrune::ui {

std::optional<ReviewOptions> readReviewOptions(int argc, char** argv, QStringList languages,
                                               const char* usage) {
  ReviewOptions options;
  options.languages = std::move(languages);
  // Arguments are taken in pairs: an unknown key is skipped with its value, and a last key without
  // a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    QByteArray key = argv[i];
    if (key == "--out")
      options.outDir = QString::fromLocal8Bit(argv[i + 1]);
    else if (key == "--scale")
      options.scale = argv[i + 1];
    else if (key == "--only")
      options.only = QString::fromLocal8Bit(argv[i + 1]);
    else if (key == "--languages")
      options.languages = QString::fromLocal8Bit(argv[i + 1]).split(',');
  }
  if (options.outDir.isEmpty()) {
    std::fprintf(stderr, "%s\n", usage);
    return std::nullopt;
  }
  qputenv("QT_SCALE_FACTOR", options.scale);
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");
  return options;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  // The condition is tested before the clock, so one that already holds succeeds even with a
  // timeout of 0.
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void pause(int ms) {
  // The condition never holds, so the timeout is the normal way out and its false result is
  // dropped.
  waitUntil([] { return false; }, ms);
}

void ShotWriter::save(const QImage& image, const QString& screen, bool dark,
                      const QString& language) {
  QDir().mkpath(options_.outDir + "/" + screen);
  QString file = QStringLiteral("%1/%2/%2-%3-%4@%5x.png")
                     .arg(options_.outDir, screen, dark ? "dark" : "light", language,
                          QString::fromLatin1(options_.scale));
  // A null image counts as a failure, and so does a directory that could not be made, since the
  // save into it then fails.
  if (image.isNull() || !image.save(file)) {
    std::fprintf(stderr, "%s: could not write %s\n", qPrintable(screen), qPrintable(file));
    ++failed_;
  } else {
    ++written_;
  }
}

}  // namespace kestrune::ui
