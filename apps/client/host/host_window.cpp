#include "host_window.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QPixmap>
#include <QQuickWindow>
#include <QTimer>

#include "desktop_events.h"
#include "svg_render.h"
#include "tray_bridge.h"

namespace kestrune::host {

QIcon brandIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QImage image = ui::renderSvg(QStringLiteral(":/Kestrune/Design/brand/tile.svg"),
                                 QSize(size, size), QSize(size, size));
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

HostWindow::HostWindow(QStringList arguments, ServiceParts parts, QObject* parent)
    : QObject(parent), arguments_(std::move(arguments)), parts_(std::move(parts)) {
  std::tie(hostChannel_, appChannel_) = MethodChannel::pair(kTrayChannel);
  appChannel_->attach(engine_);
  hostChannel_->setMethodCallHandler(
      [this](QString method, QVariant argument) { return onTrayCall(method, argument); });
  // The app's entry arguments, as the engine hands them on.
  engine_.setProperty("entryArguments", arguments_);
  appIcon_ = brandIcon();
  // From the start: the session may end while the app is still loading.
  followDesktop();
}

HostWindow::~HostWindow() {
  removeTrayIcon();
  hostChannel_->setMethodCallHandler({});
  app_.window.reset();
  app_.services.reset();
}

QCoro::Task<bool> HostWindow::createWindow(QString title, QPoint origin, QSize size) {
  try {
    app_ = co_await startApp(engine_, std::move(parts_));
  } catch (const std::exception& e) {
    error_ = QString::fromUtf8(e.what());
    co_return false;
  }
  if (ending_) {
    // The session ended while the app was loading: the host is on its way out.
    app_.window.reset();
    app_.services.reset();
    co_return true;
  }
  QQuickWindow* w = app_.window.get();
  w->setTitle(title);
  w->setIcon(appIcon_);
  w->setPosition(origin);
  w->resize(size);
  w->installEventFilter(this);
  applyTitleBarTheme(*w);
  w->show();
  co_return true;
}

void HostWindow::followDesktop() {
  // The app stores every change when it is made, so the session may end at any time; the tray
  // icon goes with the host.
  connect(qApp, &QGuiApplication::aboutToQuit, this, &HostWindow::removeTrayIcon);
  watchDesktop(*this, {.sessionEnding = [this] { destroyWindow(); },
                       .themeChanged =
                           [this] {
                             if (window()) applyTitleBarTheme(*window());
                           }});
  // Newly installed fonts: the scene's glyph caches are built again from the fonts now there.
  // (A change of the screen's DPI is Qt's own: the window keeps its logical size.)
  connect(qApp, &QGuiApplication::fontDatabaseChanged, this, [this] {
    if (!window()) return;
    window()->releaseResources();
    window()->update();
  });
}

QCoro::Task<MethodReply> HostWindow::onTrayCall(QString method, QVariant argument) {
  if (method != QLatin1String("update")) co_return MethodReply::notImplemented();
  applyTrayUpdate(argument);
  co_return MethodReply::success();
}

void HostWindow::applyTrayUpdate(const QVariant& argument) {
  std::optional<TrayState> state = TrayState::fromUpdate(argument);
  if (!state || ending_) return;
  tray_ = *state;
  fillTrayMenu(menu_, tray_, [this](TrayChoice choice) { choose(choice); });
  if (!icon_) {
    icon_ = std::make_unique<QSystemTrayIcon>(appIcon_);
    icon_->setContextMenu(&menu_);
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
              if (reason == QSystemTrayIcon::Trigger) showAndFocus();
            });
  }
  icon_->setToolTip(tray_.tooltip);
  addTrayIcon();
  emit trayUpdated();
}

void HostWindow::addTrayIcon() {
  // Without a notification area the window stays a normal one; a later try may succeed.
  if (iconAdded_ || !icon_ || !QSystemTrayIcon::isSystemTrayAvailable()) return;
  icon_->show();
  iconAdded_ = icon_->isVisible();
}

void HostWindow::choose(TrayChoice choice) {
  switch (choice) {
    case TrayChoice::toggle:
      // Sent without waiting; the reply does not matter.
      hostChannel_->invokeMethod(QStringLiteral("toggle"));
      break;
    case TrayChoice::show:
      showAndFocus();
      break;
    case TrayChoice::quit:
      destroyWindow();
      break;
  }
}

void HostWindow::showAndFocus() {
  QQuickWindow* w = window();
  if (!w) return;
  if (w->windowStates() & Qt::WindowMinimized) {
    w->showNormal();
  } else {
    w->show();
  }
  w->raise();
  w->requestActivate();
}

void HostWindow::removeTrayIcon() {
  if (iconAdded_ && icon_) icon_->hide();
  iconAdded_ = false;
  icon_.reset();
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && watched == window() && !ending_) {
    // A tray host that started after the last update (a panel that came up late) counts too.
    addTrayIcon();
    if (iconAdded_) {
      // The host goes on in the tray.
      event->ignore();
      window()->hide();
      return true;
    }
    destroyWindow();
  }
  return QObject::eventFilter(watched, event);
}

void HostWindow::destroyWindow() {
  if (ending_) return;
  ending_ = true;
  removeTrayIcon();
  if (window()) window()->hide();
  finish();
}

QCoro::Task<> HostWindow::finish() {
  // Off the stack of whoever asked (a close event, a menu item), and after the first status
  // query of the VPN controller, so no answer arrives at a controller that is gone.
  QTimer turn;
  turn.setSingleShot(true);
  turn.start(0);
  co_await turn;
  QDeadlineTimer deadline(3000);
  while (services() && !services()->vpn().ready().isDone() && !deadline.hasExpired()) {
    turn.start(10);
    co_await turn;
  }
  hostChannel_->setMethodCallHandler({});
  app_.window.reset();
  app_.services.reset();
  emit windowDestroyed();
  if (quitOnClose_) QCoreApplication::exit(0);
}

}  // namespace kestrune::host
