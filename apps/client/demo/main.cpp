// kestrune-window-demo: starts the app as the desktop host does (its window, tray icon, the
// real services and the real bridge to the service) and uses it as a person would: signs in
// with the one-time code from the sandbox's log, starts the trial, connects, watches the
// address card and the traffic, disconnects. Saves a screenshot after each step and prints its
// path; a step that does not happen in time ends the program with what it waited for (exit 1).
//
//   kestrune-window-demo --code-log SANDBOX_LOG --out DIR [--email ADDRESS] [--fetch URL]
//                        [--timeout SECONDS]
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>
#include <cstdio>

#include "host_start.h"
#include "host_window.h"
#include "window_driver.h"

using kestrune::demo::StepFailed;
using kestrune::demo::textOf;
using kestrune::demo::WindowDriver;

namespace {

// The one-time codes the sandbox has written for `email`, oldest first.
QStringList codesIn(const QString& log, const QString& email) {
  QFile file(log);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QRegularExpression line("code for " + QRegularExpression::escape(email) + ": (\\d{6})");
  QStringList codes;
  for (auto it = line.globalMatch(QString::fromUtf8(file.readAll())); it.hasNext();) {
    codes.append(it.next().captured(1));
  }
  return codes;
}

QString connectionState(WindowDriver& d) {
  QQuickItem* power = d.find("powerButton");
  return power ? power->property("connectionState").toString() : QString();
}

// Fetches `url` (bounded) and says how many bytes came.
QString fetch(const QUrl& url, WindowDriver& d, int timeoutMs) {
  QNetworkAccessManager network;
  QNetworkRequest request(url);
  request.setTransferTimeout(timeoutMs);
  QNetworkReply* reply = network.get(request);
  qint64 bytes = 0;
  QObject::connect(reply, &QNetworkReply::readyRead, [&] { bytes += reply->readAll().size(); });
  d.waitUntil([&] { return reply->isFinished(); }, "the fetch of " + url.toString(),
              timeoutMs + 2000);
  QString result = reply->error() == QNetworkReply::NoError
                       ? QString("%1 bytes").arg(bytes)
                       : QString("failed after %1 bytes: %2").arg(bytes).arg(reply->errorString());
  reply->deleteLater();
  return result;
}

void run(kestrune::host::HostWindow& host, const QCommandLineParser& args) {
  const int timeoutMs = args.value("timeout").toInt() * 1000;
  const QString email = args.value("email");
  const QString log = args.value("code-log");
  WindowDriver d(*host.window(), args.value("out"), timeoutMs);

  // A first start may open on the introduction: the person skips it.
  d.waitUntil([&] { return d.find("signInScreen") || d.find("introSkip"); },
              "the sign-in screen (or the introduction)");
  if (QQuickItem* skip = d.find("introSkip")) {
    d.screenshot("intro", "the introduction of a first start");
    d.click(skip);
  }
  QQuickItem* emailInput = d.waitFor("emailFieldInput", "the e-mail field of the sign-in screen");
  d.screenshot("sign-in", "the sign-in screen, signed out");

  d.click(emailInput);
  d.type(email);
  d.waitUntil([&] { return textOf(emailInput) == email; }, "the e-mail address in its field");
  d.screenshot("email", "the e-mail address typed");

  const int codesBefore = int(codesIn(log, email).size());
  d.click(d.waitFor("sendCodeButton", "the send-code button"));
  QQuickItem* codeField = d.waitFor("codeField", "the code step after asking for the code");
  d.screenshot("code-sent", "the code was asked for: the code step");

  QString code;
  d.waitUntil(
      [&] {
        QStringList codes = codesIn(log, email);
        if (codes.size() <= codesBefore) return false;
        code = codes.last();
        return true;
      },
      "a one-time code for " + email + " in " + log);
  std::printf("code: %s (from the sandbox's log)\n", qPrintable(code));
  d.click(codeField);
  d.type(code);
  d.screenshot("code", "the one-time code typed");
  // Six digits complete the field, which signs in; the button is the way when it did not.
  if (QQuickItem* signIn = d.find("signInButton");
      signIn && signIn->isEnabled() && d.find("codeField")) {
    QTest::qWait(300);
    if (d.find("codeField") && !d.find("homeScreen") && signIn->isEnabled()) d.click(signIn);
  }

  d.waitFor("homeScreen", "the home screen after signing in");
  d.waitUntil([&] { return d.find("powerButton") || d.find("trialCard"); },
              "the connect view or the trial card on the home screen");
  d.screenshot("home", "signed in: the home screen");

  if (QQuickItem* start = d.find("startTrial")) {
    d.click(start);
    d.waitFor("powerButton", "the connect view after starting the trial");
    d.screenshot("trial", "the trial started: the connect view");
  }

  QQuickItem* power = d.waitFor("powerButton", "the power button");
  d.waitUntil([&] { return connectionState(d) == "disconnected"; },
              "the state disconnected before connecting");
  d.click(power);
  d.waitUntil([&] { return connectionState(d) == "connected"; },
              "the state connected after the power button");
  d.screenshot("connected", "connected through the tunnel");

  d.waitUntil(
      [&] {
        QString ip = textOf(d.find("ipValue"));
        return !ip.isEmpty() && ip != QString::fromUtf8("—");
      },
      "the address card to show the address sites see");
  std::printf("address card: %s (%s)\n", qPrintable(textOf(d.find("ipValue"))),
              qPrintable(textOf(d.find("ipStatus"))));
  d.waitFor("dataUsed", "the traffic meter");
  d.waitUntil([&] { return !textOf(d.find("dataUsed")).isEmpty(); }, "the first traffic figure");
  const QString trafficBefore = textOf(d.find("dataUsed"));
  if (args.isSet("fetch")) {
    QUrl url(args.value("fetch"));
    std::printf("fetch %s through the tunnel: %s\n", qPrintable(url.toString()),
                qPrintable(fetch(url, d, timeoutMs)));
  }
  d.waitUntil([&] { return textOf(d.find("dataUsed")) != trafficBefore; },
              "the traffic to grow from \"" + trafficBefore + "\"");
  std::printf("traffic: %s, then %s\n", qPrintable(trafficBefore),
              qPrintable(textOf(d.find("dataUsed"))));
  d.screenshot("traffic", "the traffic while connected");
  d.scrollIntoView(d.waitFor("ipCard", "the address card"));
  d.screenshot("address", "the address card while connected");

  // The person scrolls back up to the power button.
  d.click(d.waitFor("powerButton", "the power button while connected"));
  d.waitUntil([&] { return connectionState(d) == "disconnected"; },
              "the state disconnected after the power button");
  d.screenshot("disconnected", "disconnected again");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("Kestrune"));
  application.setDesktopFileName(QStringLiteral("kestrune"));
  application.setQuitOnLastWindowClosed(false);

  QCommandLineParser args;
  args.addHelpOption();
  args.addOption({"code-log", "The sandbox's log, where each one-time code is a line.", "path"});
  args.addOption({"out", "The folder for the screenshots.", "folder"});
  args.addOption({"email", "The address to sign in with.", "address", "demo@example.test"});
  args.addOption({"fetch", "A URL to fetch through the tunnel while connected.", "url"});
  args.addOption({"timeout", "The longest wait of one step, in seconds.", "seconds", "30"});
  args.process(application);
  if (!args.isSet("code-log") || !args.isSet("out") || args.value("timeout").toInt() <= 0) {
    std::fprintf(stderr, "kestrune-window-demo: --code-log and --out are needed (see --help)\n");
    return 2;
  }

  // The window exactly as the host program makes it.
  kestrune::host::HostWindow host({});
  if (QString why = kestrune::demo::openHostWindow(host, args.value("timeout").toInt() * 1000);
      !why.isEmpty()) {
    std::fprintf(stderr, "kestrune-window-demo: the app did not start: %s\n", qPrintable(why));
    return 1;
  }

  int code = 0;
  try {
    run(host, args);
    std::printf("done: signed in, connected and disconnected through the window\n");
  } catch (const StepFailed& e) {
    std::fprintf(stderr, "kestrune-window-demo: %s\n", e.what());
    code = 1;
  }
  std::fflush(stdout);
  host.destroyWindow();
  return code;
}
