/*
 * Turns logged warnings about binding loops, TypeError or ReferenceError into test failures.
 */
#include "qml_faults.h"

#include <QRegularExpression>
#include <QTest>

namespace kestrune::testing {

void failOnQmlFaults() {
  QTest::failOnWarning(QRegularExpression("Binding loop detected|TypeError|ReferenceError"));
}

}  // namespace kestrune::testing
