#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

#include "app_scope_task.h"
#include "state/session_controller.h"

namespace kestrune {

class AppLocalizations;

// What the sign-in screen shows and does: the visible step, the request it runs, the error
// line, the countdown until a new code may be asked, and the polling of a pending Telegram
// login. The screen binds to it and keeps no state of its own; each action starts at most one
// request at a time.
class SignInFlow : public QObject {
  Q_OBJECT
  // "email", "code" or "telegram".
  Q_PROPERTY(QString step READ stepName NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  // The error line, in the language in effect when read; "" when there is none.
  Q_PROPERTY(QString error READ error NOTIFY changed)
  // Whole seconds until a new code may be asked for; 0 when it may.
  Q_PROPERTY(int resendSeconds READ resendSeconds NOTIFY changed)
  // The trimmed address the last code went to.
  Q_PROPERTY(QString email READ email NOTIFY changed)
  Q_PROPERTY(bool checking READ checking NOTIFY changed)
 public:
  enum class Step { email, code, telegram };

  SignInFlow(SessionController& session, std::function<const AppLocalizations&()> texts,
             ErrorText errorText, std::function<QString()> language,
             std::function<bool(const QUrl&)> openUrl, QObject* parent = nullptr);

  // Replaceable for tests.
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
  std::chrono::milliseconds pollInterval = std::chrono::seconds(2);

  Step step() const { return step_; }
  QString stepName() const;
  bool busy() const { return busy_; }
  QString error() const { return error_ ? error_() : QString(); }
  int resendSeconds() const;
  QString email() const { return email_; }
  bool checking() const { return checking_; }
  bool telegramPending() const { return telegram_.has_value(); }

  // "Send code" and "Send a new code": checks the address, asks for a code, goes to the code
  // step and starts the countdown.
  Q_INVOKABLE void sendCode(const QString& email);
  // Signs in with the code when it has exactly six characters.
  Q_INVOKABLE void verify(const QString& code);
  // "Use another email".
  Q_INVOKABLE void changeEmail();
  // "Continue with Telegram": starts a login, opens the bot and polls every two seconds.
  Q_INVOKABLE void startTelegram();
  // "Open Telegram again".
  Q_INVOKABLE void openTelegram();
  // One check of the pending login; the poll calls it, and so does the return to the app.
  Q_INVOKABLE void checkTelegram();
  // "Use email instead".
  Q_INVOKABLE void stopTelegram();
  // The screen was left or replaced: stops the timers and starts over at the e-mail step.
  Q_INVOKABLE void reset();

  static bool isEmailAddress(const QString& text);

 signals:
  void changed();
  // A code was sent: the screen empties the code field and focuses it.
  void codeSent();

 private:
  QCoro::Task<> _run(std::function<QCoro::Task<>()> action);
  QCoro::Task<> _sendCode(QString email);
  QCoro::Task<> _startTelegram();
  QCoro::Task<> _checkTelegram();
  void _stopTelegram(std::function<QString()> error);
  void onApplicationState(Qt::ApplicationState state);

  SessionController& session_;
  std::function<const AppLocalizations&()> texts_;
  ErrorText errorText_;
  std::function<QString()> language_;
  std::function<bool(const QUrl&)> openUrl_;

  Step step_ = Step::email;
  bool busy_ = false;
  std::function<QString()> error_;  // the error line in the language in effect
  QString email_;
  std::optional<TelegramLogin> telegram_;
  bool checking_ = false;
  std::optional<QDateTime> resendAt_;
  QTimer resendTicker_;
  QTimer telegramPoll_;
};

}  // namespace kestrune
