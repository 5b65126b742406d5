// Runs the tst_*.qml files of this folder with the design module, its image providers and the
// texts (English; `testL10n` switches the language).
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QtPlugin>

#include "design_engine.h"
#include "l10n.h"

Q_IMPORT_QML_PLUGIN(Kestrune_DesignPlugin)

class Setup : public QObject {
  Q_OBJECT
 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    kestrune::ui::installDesign(*engine);
    static kestrune::L10n l10n;
    l10n.setLocale(u"en");
    kestrune::L10n::registerQmlSingleton(&l10n);
    engine->rootContext()->setContextProperty("testL10n", &l10n);
  }
};

QUICK_TEST_MAIN_WITH_SETUP(kestrune_ui, Setup)

#include "quick_test_main.moc"
