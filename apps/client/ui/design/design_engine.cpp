#include "design_engine.h"

#include <QCoro/QCoroQml>
#include <QQmlEngine>

#include "flag_image_provider.h"
#include "icon_image_provider.h"

namespace kestrune::ui {

void installDesign(QQmlEngine& engine) {
  QCoro::Qml::registerTypes();
  // Qt 6.4 puts a module's files under qrc:/<URI path>; later versions under qrc:/qt/qml.
  engine.addImportPath(QStringLiteral("qrc:/"));
  engine.addImageProvider(QStringLiteral("flag"), new FlagImageProvider);
  engine.addImageProvider(QStringLiteral("icon"), new IconImageProvider);
}

}  // namespace kestrune::ui
