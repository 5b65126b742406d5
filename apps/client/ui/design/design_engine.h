#pragma once

class QQmlEngine;

namespace kestrune::ui {

// Prepares an engine for Kestrune.Design: the module's resource import path and the image
// providers "flag" (round country flags) and "icon" (tinted line icons).
void installDesign(QQmlEngine& engine);

}  // namespace kestrune::ui
