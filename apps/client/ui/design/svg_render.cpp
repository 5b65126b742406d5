/*
 * Rasterises an SVG onto a transparent image, as both image providers need.
 */
#include "svg_render.h"

#include <QPainter>
#include <QSvgRenderer>

namespace kestrune::ui {

QImage renderSvg(const QString& path, const QSize& requested, const QSize& fallback) {
  QSvgRenderer renderer(path);
  if (!renderer.isValid()) return {};
  // Each side falls back on its own: 32 x 0 with a fallback of 48 x 48 gives 32 x 48.
  QSize size(requested.width() > 0 ? requested.width() : fallback.width(),
             requested.height() > 0 ? requested.height() : fallback.height());
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(QPointF(0, 0), size));
  return image;
}

}  // namespace kestrune::ui
