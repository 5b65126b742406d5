#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

class QMenu;

namespace kestrune::host {

// The longest tooltip the notification area takes, in UTF-16 code units.
inline constexpr int kTooltipLimit = 127;

// What the tray icon and its menu show, as the app last sent it with "update".
struct TrayState {
  QString status;         // first menu line, always disabled
  QString action;         // connect or disconnect
  QString show;           // shows the window
  QString quit;           // quits the host
  QString tooltip;        // cut to kTooltipLimit
  bool signedIn = false;  // whether the action item is in the menu
  bool busy = false;      // whether the action item is disabled

  // Reads an "update" argument. A missing key or a value of another type reads as an empty
  // text or false; an argument that is not a map gives none.
  static std::optional<TrayState> fromUpdate(const QVariant& argument);
  bool operator==(const TrayState&) const = default;
};

// The tooltip as the notification area takes it: at most kTooltipLimit UTF-16 code units
// (a surrogate pair that would be split is left out whole).
QString cutTooltip(const QString& text);

// Which menu item was chosen.
enum class TrayChoice { toggle, show, quit };

// Fills `menu` with the items for `state`, in this order: the status line (disabled), a
// separator, the action item (only when signed in; disabled while busy), the show item, a
// separator and the quit item. Each chosen item calls `choose`.
void fillTrayMenu(QMenu& menu, const TrayState& state, std::function<void(TrayChoice)> choose);

}  // namespace kestrune::host
