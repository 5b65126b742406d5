#pragma once

#include <QQuickImageProvider>

namespace kestrune::ui {

// image://icon/<name>/<colour>: one of the module's line icons (icons/<name>.svg, drawn in black
// on a 24 x 24 grid) painted in the colour given as hex digits (RRGGBB or AARRGGBB).
class IconImageProvider : public QQuickImageProvider {
 public:
  IconImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace kestrune::ui
