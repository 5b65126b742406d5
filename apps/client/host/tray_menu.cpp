/*
 * Turns the app's "update" message into the tray's state and that state into menu items.
 * fromUpdate() reads the map leniently, so a missing or mistyped entry becomes an empty text or
 * false, and fillTrayMenu() rebuilds the menu from the result, reporting clicks through one
 * callback.
 */
#include "tray_menu.h"

#include <QAction>
#include <QMenu>
#include <QVariantMap>

namespace kestrune::host {
namespace {

QString textAt(const QVariantMap& map, const char* key) {
  QVariant value = map.value(QLatin1String(key));
  return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool flagAt(const QVariantMap& map, const char* key) {
  QVariant value = map.value(QLatin1String(key));
  // The type is checked first because toBool() would also convert values such as 1 or "yes" to
  // true.
  return value.typeId() == QMetaType::Bool && value.toBool();
}

}  // namespace

std::optional<TrayState> TrayState::fromUpdate(const QVariant& argument) {
  if (argument.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap map = argument.toMap();
  TrayState state;
  state.status = textAt(map, "status");
  state.action = textAt(map, "action");
  state.show = textAt(map, "show");
  state.quit = textAt(map, "quit");
  state.tooltip = cutTooltip(textAt(map, "tooltip"));
  state.signedIn = flagAt(map, "signedIn");
  state.busy = flagAt(map, "busy");
  return state;
}

QString cutTooltip(const QString& text) {
  if (text.size() <= kTooltipLimit) return text;
  qsizetype end = kTooltipLimit;
  // Never cuts a surrogate pair in half: with a limit of 127, 126 letters plus one pair make 128
  // units, and the cut falls back to 126.
  if (text.at(end - 1).isHighSurrogate()) --end;
  return text.left(end);
}

void fillTrayMenu(QMenu& menu, const TrayState& state, std::function<void(TrayChoice)> choose) {
  menu.clear();
  QAction* status = menu.addAction(state.status);
  status->setEnabled(false);
  menu.addSeparator();
  auto item = [&menu, &choose](const QString& text, TrayChoice choice) {
    QAction* action = menu.addAction(text);
    // choose is copied into the connection, because a click comes long after this function and its
    // parameter are gone.
    QObject::connect(action, &QAction::triggered, &menu, [choose, choice] { choose(choice); });
    return action;
  };
  if (state.signedIn) item(state.action, TrayChoice::toggle)->setEnabled(!state.busy);
  item(state.show, TrayChoice::show);
  menu.addSeparator();
  item(state.quit, TrayChoice::quit);
}

}  // namespace kestrune::host
