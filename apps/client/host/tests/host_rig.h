#pragma once

#include <QTemporaryDir>

#include "fake_engine.h"
#include "host_window.h"
#include "http_double.h"

namespace kestrune::testing {

// The host as the user starts it, in process: the real container over an account API double
// (one server, "Berlin"), an in-process engine double and a store that is signed in or not.
struct HostRig {
  explicit HostRig(bool signedIn);
  ~HostRig();

  QTemporaryDir dir;
  HttpDouble api;
  FakeEngine* engine = nullptr;  // owned by the container
  std::unique_ptr<host::HostWindow> host;

  // Waits until the tray shows this status line; false after five seconds.
  bool waitForStatus(const QString& status);
  // The menu as text: one entry per item, "-" for a separator, "(disabled)" after a disabled
  // item's text.
  QStringList menu() const;
};

}  // namespace kestrune::testing
