/*
 * Turns a forced setting or the desktop's reports into one flag that notifies QML only when it
 * flips.
 */
#include "desktop_motion.h"

#include "platform/desktop_animations.h"

namespace kestrune::ui {

DesktopMotion::DesktopMotion(QObject* parent) : QObject(parent) {
  QByteArray forced = qgetenv("KESTRUNE_REDUCE_MOTION");
  if (forced == "1" || forced == "0") {
    reduceMotion_ = forced == "1";
    // No watch is started, so no later report can replace the forced value.
    return;
  }
  watchDesktopAnimations(this, [this](bool enabled) { set(!enabled); });
}

void DesktopMotion::set(bool reduce) {
  if (reduce == reduceMotion_) return;
  reduceMotion_ = reduce;
  emit reduceMotionChanged();
}

}  // namespace kestrune::ui
