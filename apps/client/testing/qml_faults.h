#pragma once

namespace kestrune::testing {

// Makes the running test function fail when the QML it drives logs a binding loop or a script
// error. Call it from the test class's init(): the expectation lasts one test function.
void failOnQmlFaults();

}  // namespace kestrune::testing
