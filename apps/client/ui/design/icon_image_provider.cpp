/*
 * Renders the icon named in the id, then recolours it through its alpha.
 */
#include "icon_image_provider.h"

#include <QColor>
#include <QPainter>

#include "svg_render.h"

namespace kestrune::ui {

QImage IconImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  qsizetype slash = id.indexOf('/');
  QString name = slash < 0 ? id : id.left(slash);
  // "lock/FF0000" gives lock in #FF0000; with no slash the icon is black.
  QColor colour = slash < 0 ? QColor(Qt::black) : QColor('#' + id.mid(slash + 1));
  if (!colour.isValid()) colour = Qt::black;
  QImage image = renderSvg(QStringLiteral(":/Kestrune/Design/icons/%1.svg").arg(name),
                           requestedSize, QSize(48, 48));
  if (image.isNull()) return {};
  QPainter painter(&image);
  // SourceIn keeps the drawn alpha and replaces the colour, so antialiased edges stay soft.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), colour);
  painter.end();
  if (size) *size = image.size();
  return image;
}

}  // namespace kestrune::ui
