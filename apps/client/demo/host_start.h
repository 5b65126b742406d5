#pragma once

#include <QString>

namespace kestrune::host {
class HostWindow;
}

namespace kestrune::demo {

// Starts the app in `host` as the desktop program does (title, origin and size of its window)
// and waits, running the event loop, until the window is shown; "" then, else why not.
QString openHostWindow(host::HostWindow& host, int timeoutMs);

}  // namespace kestrune::demo
