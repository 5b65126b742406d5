// Runs the tst_*.qml files of this folder with the design module, its image providers and the
// test objects that tests/*.qml find as context properties.
#include <QQmlContext>
#include <QQmlEngine>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include "design_engine.h"

Q_IMPORT_QML_PLUGIN(Kestrune_DesignPlugin)

class Setup : public QObject {
  Q_OBJECT
 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) { kestrune::ui::installDesign(*engine); }
};

QUICK_TEST_MAIN_WITH_SETUP(kestrune_ui, Setup)

#include "quick_test_main.moc"
