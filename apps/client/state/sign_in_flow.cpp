/*
 * Drives the sign-in screen through its email, code and Telegram steps on top of the session
 * controller. User actions go through _run, which admits one at a time and turns a failure into an
 * error text; Telegram polling runs beside it under its own checking_ flag. A successful sign-in
 * is noticed through the session's changed signal, which resets the flow. Errors are kept as
 * functions, so their text is produced when it is read.
 */
#include "state/sign_in_flow.h"

#include <QGuiApplication>
#include <QRegularExpression>

#include "l10n/app_localizations.h"

namespace kestrune {

SignInFlow::SignInFlow(SessionController& session, std::function<const AppLocalizations&()> texts,
                       ErrorText errorText, std::function<QString()> language,
                       std::function<bool(const QUrl&)> openUrl, QObject* parent)
    : QObject(parent),
      session_(session),
      texts_(std::move(texts)),
      errorText_(std::move(errorText)),
      language_(std::move(language)),
      openUrl_(std::move(openUrl)) {
  resendTicker_.setInterval(std::chrono::seconds(1));
  QObject::connect(&resendTicker_, &QTimer::timeout, this, [this] {
    if (resendSeconds() == 0) resendTicker_.stop();
    emit changed();
  });
  QObject::connect(&telegramPoll_, &QTimer::timeout, this, &SignInFlow::checkTelegram);
  // Signed in (or out) elsewhere: this screen's work is over.
  QObject::connect(&session_, &SessionController::changed, this, [this] {
    if (session_.status() == SessionStatus::signedIn) reset();
  });
  // The cast gives null when the application has no GUI, as in guiless tests, and the hook is then
  // left out.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QObject::connect(app, &QGuiApplication::applicationStateChanged, this,
                     &SignInFlow::onApplicationState);
  }
}

QString SignInFlow::stepName() const {
  switch (step_) {
    case Step::code:
      return "code";
    case Step::telegram:
      return "telegram";
    case Step::email:
      break;
  }
  return "email";
}

bool SignInFlow::isEmailAddress(const QString& text) {
  static const QRegularExpression pattern(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)");
  return pattern.match(text).hasMatch();
}

int SignInFlow::resendSeconds() const {
  if (!resendAt_) return 0;
  qint64 ms = now().msecsTo(*resendAt_);
  // Rounds down: 59,900 ms left gives 59, and 900 ms gives 0, at which point the ticker stops.
  return ms <= 0 ? 0 : static_cast<int>(ms / 1000);
}

// The action is taken by value so that the lambda and its captures live as long as this coroutine.
// The flow may be destroyed while the action is awaited, hence the guarded pointer that is checked
// before any member is touched again.
QCoro::Task<> SignInFlow::_run(std::function<QCoro::Task<>()> action) {
  if (busy_) co_return;
  busy_ = true;
  error_ = nullptr;
  emit changed();
  QPointer<SignInFlow> self(this);
  try {
    co_await action();
  } catch (...) {
    if (self) {
      // Kept as the failure, so the line follows a change of language.
      std::exception_ptr failure = std::current_exception();
      error_ = [this, failure] { return errorText_ ? errorText_(failure) : QString(); };
    }
  }
  if (!self) co_return;
  busy_ = false;
  emit changed();
}

void SignInFlow::sendCode(const QString& email) {
  QString trimmed = email.trimmed();
  // Checked before the address, so a bad address typed during a running action does not replace
  // its state.
  if (busy_) return;
  if (!isEmailAddress(trimmed)) {
    error_ = [this] { return texts_().emailInvalid(); };
    emit changed();
    return;
  }
  _run([this, trimmed] { return _sendCode(trimmed); });
}

// The step changes only after the request succeeds; if it throws, the user stays where they were.
// The changed signal for the new step comes from _run, after codeSent.
QCoro::Task<> SignInFlow::_sendCode(QString email) {
  co_await session_.requestCode(email, language_());
  email_ = email;
  resendAt_ = now().addSecs(60);
  resendTicker_.start();
  step_ = Step::code;
  emit codeSent();
}

void SignInFlow::verify(const QString& code) {
  QString trimmed = code.trimmed();
  if (trimmed.size() != 6) return;
  QString email = email_;
  // Success needs no handling here: the session's signal resets the flow before _run finishes.
  _run([this, email, trimmed] { return session_.verifyCode(email, trimmed, language_()); });
}

void SignInFlow::changeEmail() {
  if (busy_) return;
  step_ = Step::email;
  error_ = nullptr;
  emit changed();
}

void SignInFlow::startTelegram() {
  _run([this] { return _startTelegram(); });
}

QCoro::Task<> SignInFlow::_startTelegram() {
  TelegramLogin login = co_await session_.startTelegram();
  telegram_ = login;
  telegramPoll_.start(pollInterval);
  step_ = Step::telegram;
  emit changed();
  openUrl_(login.botUrl);
}

void SignInFlow::openTelegram() {
  if (telegram_) openUrl_(telegram_->botUrl);
}

void SignInFlow::checkTelegram() { _checkTelegram(); }

QCoro::Task<> SignInFlow::_checkTelegram() {
  // Timer ticks and returns to the app can both land here, so a check already under way makes the
  // later one a no-op.
  if (!telegram_ || checking_) co_return;
  if (now() > telegram_->expiresAt) {
    _stopTelegram([this] { return texts_().telegramExpired(); });
    co_return;
  }
  checking_ = true;
  emit changed();
  // A copy, because telegram_ may be reset while the check is awaited.
  TelegramLogin login = *telegram_;
  QPointer<SignInFlow> self(this);
  try {
    bool signedIn = co_await session_.checkTelegram(login);
    if (signedIn && self) telegramPoll_.stop();
  } catch (const ApiException& e) {
    if (self && e.code == "LOGIN_EXPIRED") _stopTelegram([this] { return texts_().telegramExpired(); });
    // Other API errors: the next poll asks again.
  } catch (const std::exception& e) {
    qWarning("telegram check: %s", e.what());
  }
  if (!self) co_return;
  checking_ = false;
  emit changed();
}

void SignInFlow::stopTelegram() { _stopTelegram(nullptr); }

// Common end for cancelling and expiry; a null error means that the user stopped and no message is
// due.
void SignInFlow::_stopTelegram(std::function<QString()> error) {
  telegramPoll_.stop();
  telegram_.reset();
  step_ = Step::email;
  error_ = std::move(error);
  emit changed();
}

// Leaves busy_ and checking_ alone, since the coroutine that set them clears them itself.
void SignInFlow::reset() {
  telegramPoll_.stop();
  resendTicker_.stop();
  telegram_.reset();
  resendAt_.reset();
  step_ = Step::email;
  error_ = nullptr;
  emit changed();
}

void SignInFlow::onApplicationState(Qt::ApplicationState state) {
  // Checks at once when the user comes back, for instance from confirming in Telegram, instead of
  // waiting for the next tick.
  if (state == Qt::ApplicationActive) checkTelegram();
}

}  // namespace kestrune
