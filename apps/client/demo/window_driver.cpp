/*
 * Finds the items of a Qt Quick window by object name and works them with synthetic mouse and key
 * events. waitUntil polls its condition while the event loop runs; when the time is up it takes a
 * screenshot and throws StepFailed, which ends the caller's sequence. A click first scrolls the
 * item into view and lets it come to rest, because its position is computed once, just before the
 * event is sent.
 */
#include "window_driver.h"

#include <QDir>
#include <QTest>
#include <algorithm>
#include <cstdio>

namespace kestrune::demo {
namespace {

QQuickItem* findIn(QQuickItem* item, const QString& name) {
  // An invisible item hides its whole subtree from the search, so a screen that exists but is
  // hidden counts as absent.
  if (!item || !item->isVisible()) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = findIn(child, name)) return found;
  }
  return nullptr;
}

}  // namespace

QString textOf(const QQuickItem* item) {
  return item ? item->property("text").toString() : QString();
}

WindowDriver::WindowDriver(QQuickWindow& window, QString outDir, int timeoutMs)
    : window_(window), outDir_(std::move(outDir)), timeoutMs_(timeoutMs) {}

QQuickItem* WindowDriver::find(const QString& objectName) const {
  return findIn(window_.contentItem(), objectName);
}

QQuickItem* WindowDriver::waitFor(const QString& objectName, const QString& what) {
  QQuickItem* item = nullptr;
  waitUntil([&] { return (item = find(objectName)) != nullptr; }, what);
  return item;
}

void WindowDriver::waitUntil(const std::function<bool()>& done, const QString& what,
                             int timeoutMs) {
  // A negative limit selects the driver's own; with 0 the condition is still tested once, since
  // done() runs before the deadline check.
  QDeadlineTimer deadline(timeoutMs < 0 ? timeoutMs_ : timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) {
      screenshot("failed", "the window when the wait ended");
      throw StepFailed(QString("waited %1 s for %2")
                           .arg((timeoutMs < 0 ? timeoutMs_ : timeoutMs) / 1000.0)
                           .arg(what)
                           .toStdString());
    }
    QTest::qWait(20);
  }
}

void WindowDriver::waitStill(QQuickItem* item) {
  auto centre = [item] { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)); };
  QPointF last = centre();
  // Three unchanged positions in a row, 30 ms apart, count as still. After 100 rounds, about 3 s,
  // it returns without an error, so an endless animation cannot block the caller.
  for (int still = 0, round = 0; still < 3 && round < 100; ++round) {
    QTest::qWait(30);
    QPointF now = centre();
    still = now == last ? still + 1 : 0;
    last = now;
  }
}

void WindowDriver::scrollIntoView(QQuickItem* item) {
  waitStill(item);
  // Below the fold: the list scrolls it into view first, as a person would.
  for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
    if (!p->inherits("QQuickFlickable")) continue;
    auto* content = p->property("contentItem").value<QQuickItem*>();
    qreal y = item->mapToItem(content, QPointF(0, 0)).y();
    qreal top = p->property("contentY").toReal(), height = p->height();
    qreal limit = std::max<qreal>(0, p->property("contentHeight").toReal() - height);
    if (y < top || y + item->height() > top + height) {
      // Puts the item a third of the way down, within the scroll range: with height 600, content
      // height 1500 and y 1300, 1300 - 200 = 1100 is cut to 900.
      p->setProperty("contentY", std::clamp<qreal>(y - height / 3, 0, limit));
      waitStill(item);
    }
    // Only the nearest enclosing Flickable is scrolled.
    break;
  }
}

void WindowDriver::click(QQuickItem* item) {
  scrollIntoView(item);
  QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(&window_, Qt::LeftButton, {}, centre.toPoint());
}

void WindowDriver::type(const QString& text) {
  for (QChar c : text) {
    QTest::keyClick(&window_, c.toLatin1());
    QTest::qWait(15);
  }
}

void WindowDriver::screenshot(const QString& name, const QString& description) {
  // Lets the last change reach the screen first.
  QTest::qWait(400);
  QDir().mkpath(outDir_);
  // The zero-padded counter keeps the files in the order they were taken, as in 01-intro.png.
  QString path =
      QDir(outDir_).filePath(QString("%1-%2.png").arg(++shots_, 2, 10, QChar('0')).arg(name));
  QImage shot = window_.grabWindow();
  if (shot.isNull() || !shot.save(path)) {
    std::printf("screenshot failed: %s\n", qPrintable(path));
  } else {
    std::printf("screenshot: %s\n  %s\n", qPrintable(path), qPrintable(description));
  }
  std::fflush(stdout);
}

}  // namespace kestrune::demo
