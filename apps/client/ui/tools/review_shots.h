#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kestrune::ui {

// The options of a review-screenshot program:
//   --out DIR [--scale N] [--only SCREEN] [--languages en,hy,ru]
struct ReviewOptions {
  QString outDir, only;
  QByteArray scale = "1";
  QStringList languages;
};

// Reads the options (languages default to `languages`) and sets the scale for the
// QGuiApplication made next. Without --out it prints `usage` and gives nothing.
std::optional<ReviewOptions> readReviewOptions(int argc, char** argv, QStringList languages,
                                               const char* usage);

// Runs the event loop until `done` or the timeout; false on the timeout.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);

// Runs the event loop for ms milliseconds: entrances and cross-fades end.
void pause(int ms);

// Saves shots as DIR/<screen>/<screen>-<theme>-<language>@<N>x.png and counts them.
class ShotWriter {
 public:
  explicit ShotWriter(const ReviewOptions& options) : options_(options) {}
  void save(const QImage& image, const QString& screen, bool dark, const QString& language);
  // A screen that could not be shot at all.
  void countFailure() { ++failed_; }
  int written() const { return written_; }
  int failed() const { return failed_; }

 private:
  const ReviewOptions& options_;
  int written_ = 0, failed_ = 0;
};

}  // namespace kestrune::ui
