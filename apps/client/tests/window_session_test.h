#pragma once

#include <QObject>
#include <QTemporaryDir>
#include <memory>

#include "core/testing/netns.h"
#include "host_window.h"
#include "netns_programs.h"
#include "sandbox_process.h"
#include "window_driver.h"

namespace kestrune {

// A person's session in the host's real window, driven by clicks and keys on items found by
// name: the app with its real services and the real bridge, the real service and engine in a
// "client" namespace, and in an "internet" namespace joined to it by a wire the sandbox
// provider, Debian's v2ray as the VMess server and a web page only that server reaches. The
// steps follow one another; each saves screenshots in the build tree.
class WindowSessionTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void signInAfterAWrongCode();
  void trialConnectTrafficAndAddress();
  void checkSendsTheReport();
  void removeADeviceAtTheLimit();
  void themeAndLanguageChangeTheTexts();
  void signOutLandsOnSignIn();

 private:
  QQuickItem* find(const QString& name) const { return driver_->find(name); }

  QTemporaryDir dir_;
  std::unique_ptr<testing::Netns> client_, internet_;
  testing::NetnsPrograms programs_;  // stopped before the namespaces go
  std::unique_ptr<testing::SandboxProcess> sandbox_;
  QString sandboxBase_;  // its address on the internet's side
  std::unique_ptr<testing::EnterNetns> inClient_;
  std::unique_ptr<host::HostWindow> host_;
  std::unique_ptr<demo::WindowDriver> driver_;
};

}  // namespace kestrune
