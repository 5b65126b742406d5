// The end of the Windows session (WM_ENDSESSION with the session really ending) and the
// title bar's dark mode, which Windows leaves to each program.
#include <dwmapi.h>
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWindow>

#include "desktop_events.h"

namespace kestrune::host {
namespace {

constexpr DWORD kImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE

// Sees the application's native messages from construction to destruction, and turns two kinds of
// them into the DesktopEvents callbacks.
class SessionFilter : public QObject, public QAbstractNativeEventFilter {
 public:
  SessionFilter(DesktopEvents events, QObject* parent) : QObject(parent), events_(events) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~SessionFilter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override {
    // Only for this type is the message pointer known to be a MSG.
    if (type != "windows_generic_MSG") return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message == WM_ENDSESSION) {
      // wParam is FALSE when the ending was called off; the message is consumed then too, but no
      // callback runs.
      if (msg->wParam == TRUE && events_.sessionEnding) events_.sessionEnding();
      *result = 0;
      return true;
    }
    // lParam may be null, so it is tested before the string comparison. These messages go on to
    // Qt, as the filter returns false.
    if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED ||
        (msg->message == WM_SETTINGCHANGE && msg->lParam &&
         lstrcmpW(reinterpret_cast<LPCWSTR>(msg->lParam), L"ImmersiveColorSet") == 0)) {
      if (events_.themeChanged) events_.themeChanged();
    }
    return false;
  }

 private:
  DesktopEvents events_;
};

}  // namespace

void watchDesktop(QObject& context, DesktopEvents events) {
  // The context owns the filter as its parent and deletes it, which also unregisters it.
  new SessionFilter(std::move(events), &context);
}

void applyTitleBarTheme(QWindow& window) {
  DWORD light = 1;
  DWORD size = sizeof light;
  // If the value can't be read, the title bar keeps its present look.
  if (RegGetValueW(
          HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
          L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS) {
    return;
  }
  // 0 means dark; other values mean light.
  BOOL dark = light == 0 ? TRUE : FALSE;
  DwmSetWindowAttribute(reinterpret_cast<HWND>(window.winId()), kImmersiveDarkMode, &dark,
                        sizeof dark);
}

}  // namespace kestrune::host
