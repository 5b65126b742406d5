#pragma once

#include <QQuickImageProvider>

namespace kestrune::ui {

// image://flag/<cc>: the round flag of a two-letter country code. Qt's SVG renderer ignores the
// flags' own circular mask, so the square drawing is painted through an antialiased circle here.
// An unknown code gives no image (the Flag component then shows its placeholder).
class FlagImageProvider : public QQuickImageProvider {
 public:
  FlagImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

  // Where the flag of a code is stored; empty for a code that is not two letters.
  static QString flagPath(const QString& code);
};

}  // namespace kestrune::ui
