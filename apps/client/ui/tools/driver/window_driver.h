#pragma once

#include <QDeadlineTimer>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <functional>
#include <stdexcept>

namespace kestrune::demo {

// A step that did not happen in time: what was waited for.
struct StepFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Acts on a real window as a person does: finds items by objectName, clicks their centre,
// types at the focused item, and saves what the window shows.
class WindowDriver {
 public:
  WindowDriver(QQuickWindow& window, QString outDir, int timeoutMs);

  // The first visible item of that name, or null.
  QQuickItem* find(const QString& objectName) const;
  // Waits until the item is visible (StepFailed with `what` after the timeout).
  QQuickItem* waitFor(const QString& objectName, const QString& what);
  // Waits until `done` holds (StepFailed with `what` after the timeout).
  void waitUntil(const std::function<bool()>& done, const QString& what, int timeoutMs = -1);
  // Clicks the item's centre once it has come to rest in view (settledCentre).
  void click(QQuickItem* item);
  // Scrolls the lists it is in until the item is in view, and waits until it rests there.
  void scrollIntoView(QQuickItem* item);
  void type(const QString& text);
  // Saves the window to OUT/NN-name.png and prints its path and the step's description.
  void screenshot(const QString& name, const QString& description);

  QQuickWindow& window() { return window_; }

 private:
  QQuickWindow& window_;
  QString outDir_;
  int timeoutMs_;
  int shots_ = 0;
};

// Where a click reaches the item as a person's would: its centre, once it is shown, laid out,
// scrolled into view, at rest and at the top there (no sheet or shade over it). Warns and gives
// the centre as it is when that does not happen within the timeout.
QPointF settledCentre(QQuickWindow& window, QQuickItem* item, int timeoutMs = 5000);

// An item's text property ("" when it has none).
QString textOf(const QQuickItem* item);

}  // namespace kestrune::demo
