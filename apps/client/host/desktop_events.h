#pragma once

#include <QObject>
#include <functional>

class QWindow;

namespace kestrune::host {

// What the desktop tells the host beyond Qt's own events. The watcher lives as long as
// `context`.
struct DesktopEvents {
  std::function<void()> sessionEnding;  // the desktop session is really ending
  std::function<void()> themeChanged;   // the system's light or dark choice may have changed
};
void watchDesktop(QObject& context, DesktopEvents events);

// Gives the window's title bar the system's light or dark look where the system leaves that to
// the program (Windows); elsewhere the desktop draws it in its own theme.
void applyTitleBarTheme(QWindow& window);

}  // namespace kestrune::host
