/*
 * Turns a country code into a resource path and paints that SVG through a circle onto a
 * transparent square.
 */
#include "flag_image_provider.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include "svg_render.h"

namespace kestrune::ui {

QString FlagImageProvider::flagPath(const QString& code) {
  static const QRegularExpression twoLetters(QStringLiteral("^[a-z]{2}$"));
  // Lower-casing comes first, so "DE" and "de" share de.svg; the pattern then keeps slashes and
  // dots out of the path.
  QString lower = code.toLower();
  if (!twoLetters.match(lower).hasMatch()) return {};
  return QStringLiteral(":/kestrune/flags/%1.svg").arg(lower);
}

QImage FlagImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  QString path = flagPath(id);
  if (path.isEmpty() || !QFile::exists(path)) return {};
  // The larger side wins: a request for 20 x 32 gives a 32 x 32 flag.
  int side = qMax(requestedSize.width(), requestedSize.height());
  if (side <= 0) side = 64;
  QImage square = renderSvg(path, QSize(side, side), QSize(side, side));
  if (square.isNull()) return {};
  QImage round(side, side, QImage::Format_ARGB32_Premultiplied);
  round.fill(Qt::transparent);
  QPainter painter(&round);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(QRectF(0, 0, side, side));
  painter.setClipPath(circle);
  painter.drawImage(0, 0, square);
  // The painter must let go of the image before it is returned.
  painter.end();
  if (size) *size = round.size();
  return round;
}

}  // namespace kestrune::ui
