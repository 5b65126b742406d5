#pragma once

#include <QCoro/QCoroTask>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QQmlEngine>
#include <QSize>
#include <QStringList>
#include <QSystemTrayIcon>
#include <memory>

#include "app.h"
#include "method_channel.h"
#include "tray_menu.h"

namespace kestrune::host {

// The host's window with the app inside and the tray icon with its menu. The app runs in the
// host's engine; the tray channel's host end answers "update" and sends "toggle". Once the tray
// icon exists, closing the window only hides it; the host ends through the menu's quit item,
// the end of the desktop session, or a close while there is no icon.
class HostWindow : public QObject {
  Q_OBJECT
 public:
  // `arguments`: the program's arguments without its name, handed to the app.
  explicit HostWindow(QStringList arguments, ServiceParts parts = {}, QObject* parent = nullptr);
  ~HostWindow() override;

  // Starts the app and gives its window the title, origin and size (logical pixels). The window
  // is shown once the app has loaded, so its first frame is the app's. False when the app did
  // not start (errorString() says why); no window is shown then.
  QCoro::Task<bool> createWindow(QString title, QPoint origin, QSize size);
  // When set, the end of the window ends the event loop.
  void setQuitOnClose(bool quit) { quitOnClose_ = quit; }

  // Shows the window, restored if it was minimised, and brings it to the front.
  void showAndFocus();
  // Removes the tray icon and ends the window and the app (the menu's quit item).
  void destroyWindow();

  QQuickWindow* window() const { return app_.window.get(); }
  Services* services() const { return app_.services.get(); }
  QQmlEngine& engine() { return engine_; }
  MethodChannel& trayChannel() const { return *hostChannel_; }
  bool iconAdded() const { return iconAdded_; }
  const TrayState& trayState() const { return tray_; }
  QMenu& trayMenu() { return menu_; }
  QSystemTrayIcon* trayIcon() const { return icon_.get(); }
  QString errorString() const { return error_; }

  // The tray channel's "update": applies the map (anything else changes nothing).
  void applyTrayUpdate(const QVariant& argument);
  void choose(TrayChoice choice);

 signals:
  void trayUpdated();
  void windowDestroyed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCoro::Task<MethodReply> onTrayCall(QString method, QVariant argument);
  void addTrayIcon();
  void removeTrayIcon();
  void followDesktop();
  QCoro::Task<> finish();

  QStringList arguments_;
  ServiceParts parts_;
  QQmlEngine engine_;
  std::unique_ptr<MethodChannel> hostChannel_;
  std::unique_ptr<MethodChannel> appChannel_;
  RunningApp app_;
  QIcon appIcon_;
  QMenu menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  TrayState tray_;
  bool iconAdded_ = false;
  bool quitOnClose_ = false;
  bool ending_ = false;
  QString error_;
};

// The app's icon, from the brand image, at the sizes desktops ask for.
QIcon brandIcon();

}  // namespace kestrune::host
