// kestrune-ui-startup: how long the design system takes from process start to the first drawn
// frame of a window built from its widgets, and the resident memory once it is shown.
//   kestrune-ui-startup [--bare]   prints "first frame: N ms" and "resident: N MB", then exits;
//                                  --bare shows an empty window (the toolkit's own share)
#include <QtQml/qqmlextensionplugin.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <cstdio>
#include <ctime>

#include "design_engine.h"
#include "l10n.h"

Q_IMPORT_QML_PLUGIN(Kestrune_DesignPlugin)

namespace {

// Milliseconds since the kernel started this process (field 22 of /proc/self/stat).
double sinceProcessStart() {
  QFile stat("/proc/self/stat");
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  QByteArray text = stat.readAll();
  // The process name stands in parentheses and may itself hold spaces or parentheses, so splitting
  // starts after the last one. Index 0 is then field 3, which puts field 22 at index 19.
  QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  double startTicks = fields.value(19).toDouble();
  timespec now{};
  // The start time counts from boot with suspended time included, and this clock does the same.
  clock_gettime(CLOCK_BOOTTIME, &now);
  double nowMs = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
  // At 100 ticks a second, 250,000 ticks are 2,500,000 ms, and the result is no finer than 10 ms.
  return nowMs - startTicks * 1000.0 / sysconf(_SC_CLK_TCK);
}

double residentMb() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    // The value is in kB: "VmRSS: 204800 kB" gives 200 MB.
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
  }
  return -1;
}

// The window is visible from its creation, so main never calls show().
const char* kWindow = R"(
import QtQuick
import QtQuick.Window
import Kestrune.Design
import Kestrune.L10n
Window {
    width: 460; height: 820; visible: true
    color: Theme.colors.background
    Column {
        x: 24; y: 24; width: parent.width - 48; spacing: 20
        Logo {}
        PowerButton { anchors.horizontalCenter: parent.horizontalCenter; label: L10n.connect; action: () => {} }
        StyledText { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: L10n.statusDisconnected; textStyle: Theme.type.headlineMedium }
        PickerRow {
            width: parent.width; title: L10n.automatic; subtitle: L10n.automaticHint; action: () => {}
            leading: Component { Flag { code: "DE"; size: 36 } }
            trailing: Component { LatencyBadge { ms: 42 } }
        }
        IpCard { width: parent.width }
    }
    LocationPicker {}
}
)";

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QQmlEngine engine;
  kestrune::ui::installDesign(engine);
  kestrune::L10n l10n;
  kestrune::L10n::registerQmlSingleton(&l10n);
  QQmlComponent component(&engine);
  // Both modes set up the engine, the design system and the translations, so their difference is
  // the cost of loading and drawing the widgets.
  bool bare = argc > 1 && QByteArray(argv[1]) == "--bare";
  component.setData(bare ? QByteArray("import QtQuick\nimport QtQuick.Window\n"
                                      "Window { width: 460; height: 820; visible: true }")
                         : QByteArray(kWindow),
                    QUrl("qrc:/startup.qml"));
  std::unique_ptr<QObject> root(component.create());
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  if (!window) {
    std::fprintf(stderr, "kestrune-ui-startup: %s\n", qPrintable(component.errorString()));
    return 1;
  }
  // With the application as context, the handler runs on the main thread even when a render thread
  // emits the signal.
  QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
    // Later frames are ignored, so the time is printed once.
    static bool first = true;
    if (!first) return;
    first = false;
    double ms = sinceProcessStart();
    std::printf("first frame: %.0f ms\n", ms);
    // Queued, so that memory is read on a later turn of the event loop, once this handler has
    // returned.
    QMetaObject::invokeMethod(
        &app,
        [] {
          std::printf("resident: %.1f MB\n", residentMb());
          QCoreApplication::quit();
        },
        Qt::QueuedConnection);
  });
  return app.exec();
}
