#include "window_driver.h"

#include <QtQuickTest/quicktest.h>

#include <QDir>
#include <QTest>
#include <algorithm>
#include <cstdio>

namespace kestrune::demo {
namespace {

QQuickItem* findIn(QQuickItem* item, const QString& name) {
  if (!item || !item->isVisible()) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = findIn(child, name)) return found;
  }
  return nullptr;
}

// The opacity the item is drawn with: 0 before an entrance, changing during one.
qreal shownOpacity(QQuickItem* item) {
  qreal opacity = 1;
  for (QQuickItem* p = item; p; p = p->parentItem()) opacity *= p->opacity();
  return opacity;
}

// Whether the item or one around it still waits to be laid out. (Elsewhere in the window an
// animation may lay something out in every frame.)
bool polishPending(QQuickItem* item) {
  for (QQuickItem* p = item; p; p = p->parentItem()) {
    if (QQuickTest::qIsPolishScheduled(p)) return true;
  }
  return false;
}

// Scrolls each enclosing Flickable (ListView included) so that the item lies inside it; true
// when nothing had to move and no list is moving.
bool scrollIntoView(QQuickItem* item) {
  bool inView = true;
  for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
    if (!p->inherits("QQuickFlickable")) continue;
    if (p->property("moving").toBool() || p->property("flicking").toBool()) {
      inView = false;
      continue;
    }
    auto* content = p->property("contentItem").value<QQuickItem*>();
    const qreal y = item->mapToItem(content, QPointF(0, 0)).y();
    const qreal top = p->property("contentY").toReal(), height = p->height();
    if (y >= top && y + item->height() <= top + height) continue;
    const qreal lowest = p->property("originY").toReal();
    const qreal highest = std::max(lowest, lowest + p->property("contentHeight").toReal() - height);
    const qreal wanted = std::clamp<qreal>(y - height / 3, lowest, highest);
    inView = false;
    if (wanted != top) p->setProperty("contentY", wanted);
  }
  return inView;
}

// A StackView swallows every press while a page slides in or out, and the page's own items
// may be at rest well before the slide ends.
bool inPageTransition(QQuickItem* item) {
  for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
    if (p->inherits("QQuickStackView") && p->property("busy").toBool()) return true;
  }
  return false;
}

// The item a press at `point` (scene coordinates) reaches first: the topmost visible, enabled
// one under it that takes mouse buttons, inside every clipping parent.
QQuickItem* itemAt(QQuickItem* root, QPointF point) {
  if (!root->isVisible() || !root->isEnabled()) return nullptr;
  const QPointF local = root->mapFromScene(point);
  if (root->clip() && !root->contains(local)) return nullptr;
  QList<QQuickItem*> children = root->childItems();
  std::stable_sort(children.begin(), children.end(),
                   [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (QQuickItem* hit = itemAt(*it, point)) return hit;
  }
  if (root->acceptedMouseButtons() & Qt::LeftButton && root->contains(local)) return root;
  return nullptr;
}

}  // namespace

QPointF settledCentre(QQuickWindow& window, QQuickItem* item, int timeoutMs) {
  // Ready when the item is shown, laid out, scrolled into view, no page transition is under
  // way, and the item is in the same place at the same opacity for three looks in a row (more
  // than one animation frame): a page still filling in moves what lies below the new rows, and
  // an entrance moves and fades its content.
  QPointF last(-1, -1), centre;
  qreal lastOpacity = -1;
  int still = 0;
  auto ready = [&] {
    if (!item->isVisible() || item->width() <= 0 || item->height() <= 0) return false;
    if (polishPending(item) || inPageTransition(item)) return false;
    const qreal opacity = shownOpacity(item);
    if (opacity <= 0 || !scrollIntoView(item)) return false;
    centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    if (!QRectF(QPointF(0, 0), window.size()).contains(centre)) return false;
    // Nothing lies over it there (a sheet, a dialog's shade, a bar).
    QQuickItem* hit = itemAt(window.contentItem(), centre);
    return hit && (hit == item || item->isAncestorOf(hit) || hit->isAncestorOf(item));
  };
  auto settled = [&] {
    const int before = still;
    if (!ready()) {
      last = QPointF(-1, -1);
      return false;
    }
    const qreal opacity = shownOpacity(item);
    still = centre == last && opacity == lastOpacity ? before + 1 : 0;
    last = centre;
    lastOpacity = opacity;
    return still >= 3;
  };
  if (!QTest::qWaitFor(settled, timeoutMs)) {
    qWarning("click: %s did not come to rest in view", qPrintable(item->objectName()));
  }
  return centre;
}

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

void WindowDriver::scrollIntoView(QQuickItem* item) { settledCentre(window_, item, timeoutMs_); }

void WindowDriver::click(QQuickItem* item) {
  QPointF centre = settledCentre(window_, item, timeoutMs_);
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
