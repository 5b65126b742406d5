// The desktop's animation setting through the XDG settings portal (GNOME's
// org.gnome.desktop.interface enable-animations; other desktops map their own switch onto it).
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "platform/desktop_animations.h"

namespace kestrune::ui {
namespace {

const char* kService = "org.freedesktop.portal.Desktop";
const char* kPath = "/org/freedesktop/portal/desktop";
const char* kInterface = "org.freedesktop.portal.Settings";
const char* kNamespace = "org.gnome.desktop.interface";
const char* kKey = "enable-animations";

// The portal wraps the value in one or two variants, depending on its version.
std::optional<bool> unwrapBool(QVariant v) {
  // Peels at most three layers: a variant in a variant around true takes two rounds and gives
  // true. Whatever is left that is not a bool counts as no answer.
  for (int i = 0; i < 3 && v.canConvert<QDBusVariant>(); ++i) v = v.value<QDBusVariant>().variant();
  if (v.typeId() != QMetaType::Bool) return std::nullopt;
  return v.toBool();
}

// A child of the owner, so the subscription and a pending read end when the owner is destroyed.
class PortalWatch : public QObject {
  Q_OBJECT
 public:
  PortalWatch(QObject* owner, std::function<void(bool)> report)
      : QObject(owner), report_(std::move(report)) {}

  void start() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Subscribed before the first read, so that a change made while the read is under way is not
    // missed.
    bus.connect(kService, kPath, kInterface, "SettingChanged", this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Read");
    call << QString(kNamespace) << QString(kKey);
    // The read does not block the caller. After 2000 ms without a reply it finishes as an error,
    // and nothing is reported.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
      QDBusPendingReply<QDBusVariant> reply = *w;
      if (!reply.isError()) {
        if (auto enabled = unwrapBool(QVariant::fromValue(reply.value()))) report_(*enabled);
      }
      // The watcher is still emitting this signal, so it can only be deleted later, from the event
      // loop.
      w->deleteLater();
    });
  }

 private slots:
  void settingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
    // The portal sends this signal for other settings too.
    if (ns != kNamespace || key != kKey) return;
    if (auto enabled = unwrapBool(QVariant::fromValue(value))) report_(*enabled);
  }

 private:
  std::function<void(bool)> report_;
};

}  // namespace

void watchDesktopAnimations(QObject* owner, std::function<void(bool enabled)> report) {
  auto* watch = new PortalWatch(owner, std::move(report));
  watch->start();
}

}  // namespace kestrune::ui

#include "desktop_animations_linux.moc"
