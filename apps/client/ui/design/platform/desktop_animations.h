#pragma once

#include <QObject>
#include <functional>

namespace kestrune::ui {

// Asks the desktop whether applications should animate. `report` is called with the answer when
// the desktop gives one and again whenever the user changes the setting; with no answer the
// caller keeps its default (animations on). `owner` bounds the lifetime of the watch.
void watchDesktopAnimations(QObject* owner, std::function<void(bool enabled)> report);

}  // namespace kestrune::ui
