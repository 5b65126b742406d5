/*
 * Runs one command against the service container and turns its end into an exit code. run() picks
 * the texts, restores the session and dispatches; commands other than login and logout go on only
 * when someone is signed in. A command awaits the controllers, then writes its results as text or,
 * where offered, as JSON. Exceptions it does not handle travel up to run(), where fail() prints
 * one line and exitCodeFor() picks the code. The free helpers map enums to texts and models to
 * JSON, and keep no state.
 */
#include "cli/cli.h"

#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QLocale>

#include "diagnostics/server_check.h"
#include "l10n/app_localizations.h"
#include "services_check.h"
#include "state/sign_in_flow.h"

namespace kestrune::cli {
namespace {

// The few lines that have no text of their own in the app (English only).
constexpr const char* kNotSignedIn = "Not signed in. Sign in with: kestrune login";
constexpr const char* kNoCode = "No code was entered.";

// dump() without an indent puts the whole value on a single line.
QString json(const Json& value) { return QString::fromStdString(value.dump()); }

// A missing value becomes an explicit null, so its key stays in the object.
Json text(const std::optional<QString>& value) {
  return value ? Json(value->toStdString()) : Json(nullptr);
}

// Converted to UTC first, so the machine's time zone does not matter: 14:30 at +02:00 comes out as
// 12:30:00Z.
Json moment(const QDateTime& t) { return t.toUTC().toString(Qt::ISODate).toStdString(); }

// There is no default label, so a compiler can warn when a new VpnProblem is not listed.
// connectFailed breaks out to the last return, which also covers a value outside the enum. The
// switches below have the same shape.
QString problemText(const AppLocalizations& t, VpnProblem p) {
  switch (p) {
    case VpnProblem::deviceLimit:
      return t.deviceLimitTitle();
    case VpnProblem::noAccess:
      return t.accessEnded();
    case VpnProblem::network:
      return t.errorNetwork();
    case VpnProblem::other:
      return t.errorGeneric();
    case VpnProblem::noServers:
      return t.noServers();
    case VpnProblem::serviceNotRunning:
      return t.vpnServiceTitle();
    case VpnProblem::unavailable:
      return t.vpnUnavailable();
    case VpnProblem::connectFailed:
      break;
  }
  return t.connectFailed();
}

// A full device list or ended access is for the user to settle; the other problems, `noServers`
// included, count as service trouble.
int problemExitCode(VpnProblem p) {
  return p == VpnProblem::deviceLimit || p == VpnProblem::noAccess ? exitUserError
                                                                   : exitServiceTrouble;
}

QString stateText(const AppLocalizations& t, VpnState s) {
  switch (s) {
    case VpnState::connected:
      return t.statusConnected();
    case VpnState::connecting:
      return t.statusConnecting();
    case VpnState::disconnecting:
      return t.statusDisconnecting();
    case VpnState::disconnected:
      break;
  }
  return t.statusDisconnected();
}

// Only an `ok` result carries a time into its text; a missing time is shown as 0.
QString resultText(const AppLocalizations& t, const ServerCheck& c) {
  switch (c.result) {
    case CheckResult::ok:
      return t.serverOk(c.ms.value_or(0));
    case CheckResult::tlsFailed:
      return t.serverTlsFailed();
    case CheckResult::timeout:
      return t.serverTimeout();
    case CheckResult::unreachable:
      break;
  }
  return t.serverUnreachable();
}

QString adviceText(const AppLocalizations& t, CheckAdvice a) {
  switch (a) {
    case CheckAdvice::allOk:
      return t.adviceAllOk();
    case CheckAdvice::someBlocked:
      return t.adviceSomeBlocked();
    case CheckAdvice::allBlocked:
      return t.adviceAllBlocked();
    case CheckAdvice::noService:
      break;
  }
  return t.adviceNoService();
}

// No subscription gives null, not an object with blank fields. `daysLeft` is counted from the
// current time, so the same data can give another number later.
Json subscriptionJson(const std::optional<AppSubscription>& s) {
  if (!s) return nullptr;
  Json j = Json::object();
  j["expiresAt"] = moment(s->expiresAt);
  j["kind"] = s->kind == AccessKind::paid ? "paid" : "trial";
  j["active"] = s->active;
  j["daysLeft"] = s->daysLeft(QDateTime::currentDateTime());
  return j;
}

Json devicesJson(const Devices& d) {
  Json list = Json::array();
  for (const Device& device : d.devices) {
    Json j = Json::object();
    j["id"] = device.id.toStdString();
    j["platform"] = text(device.platform);
    j["model"] = text(device.model);
    j["addedAt"] = moment(device.addedAt);
    j["current"] = device.current;
    list.push_back(j);
  }
  Json body = Json::object();
  body["limit"] = d.limit;
  body["devices"] = list;
  return body;
}

// A location given on the command line: a location key, a name or a country code, in that
// order of preference; "auto" for any location.
std::optional<std::optional<QString>> resolveLocation(const AppServers& servers,
                                                      const QString& given) {
  // The two optionals differ in meaning: an empty outer one says that nothing matched, an empty
  // inner one says any location. `auto` therefore returns a filled outer with an empty inner.
  if (given.compare("auto", Qt::CaseInsensitive) == 0) return std::optional<QString>();
  const QList<AppServer> locations = servers.locations();
  // Separate passes make an exact key win over a name that stands earlier in the list. Keys are
  // compared with case, names and country codes without. If two locations share the code DE, `de`
  // picks the first in list order.
  for (const AppServer& s : locations) {
    if (s.locationKey() == given) return std::optional<QString>(s.locationKey());
  }
  for (const AppServer& s : locations) {
    if (s.name.compare(given, Qt::CaseInsensitive) == 0) {
      return std::optional<QString>(s.locationKey());
    }
  }
  for (const AppServer& s : locations) {
    if (s.countryCode && s.countryCode->compare(given, Qt::CaseInsensitive) == 0) {
      return std::optional<QString>(s.locationKey());
    }
  }
  return std::nullopt;
}

}  // namespace

// A NETWORK code or a status from 500 up is service trouble: 503 gives that, 404 gives a user
// error. An API error with another code and no status also counts as the user's. Exceptions of
// other types reach the last return.
int exitCodeFor(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    if (e.code == "NETWORK") return exitServiceTrouble;
    if (e.statusCode && *e.statusCode >= 500) return exitServiceTrouble;
    return exitUserError;
  } catch (...) {
  }
  return exitServiceTrouble;
}

// Services and both streams are held by reference, so they must outlive this object and the tasks
// it starts.
Cli::Cli(Services& services, Io io) : services_(services), io_(std::move(io)) {}

// `texts_` is null until run() sets it, so this and the methods that print may be called only
// after that.
QString Cli::language() const { return texts_->localeName(); }

// The day is the one on the user's clock: 23:30 UTC is already the next day at +02:00. The month
// is named in the language of the texts, not of the system.
QString Cli::date(const QDateTime& moment) const {
  return QLocale(language()).toString(moment.toLocalTime().date(), QLocale::LongFormat);
}

// Hands the exit code back, so a caller can print the line and return in one expression.
int Cli::fail(int exitCode, const QString& line) {
  io_.err << "kestrune: " << line << "\n";
  io_.err.flush();
  return exitCode;
}

// A 401 gets the hint to log in, while other errors take their text from apiErrorMessage.
// Comparing an empty `statusCode` with 401 is false, so an error without a status takes the
// general way.
int Cli::fail(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    // The provider no longer knows this sign-in (the session is cleared by now).
    if (e.statusCode == 401) return fail(exitUserError, kNotSignedIn);
  } catch (...) {
  }
  return fail(exitCodeFor(error), apiErrorMessage(*texts_, error));
}

// Prints the failure itself; on false the caller only has to return the exit code.
bool Cli::requireSignedIn() {
  if (services_.session().isSignedIn()) return true;
  fail(exitUserError, kNotSignedIn);
  return false;
}

// The texts are chosen first because fail() and the commands read them. The invocation is taken by
// value, so the coroutine keeps its own copy across suspensions.
QCoro::Task<int> Cli::run(Invocation inv) {
  texts_ = &services_.l10n().texts();
  if (inv.lang) {
    // A null result means that there are no texts in that language; the command then ends as a
    // usage error before anything is awaited.
    texts_ = lookupAppLocalizations(*inv.lang);
    if (!texts_) {
      io_.err << "kestrune: no texts in the language " << *inv.lang << "\n" << usageText();
      co_return exitUsage;
    }
  }
  try {
    // The signed-in test below means nothing until the stored session has been read.
    co_await services_.session().init();
    const QString& c = inv.command;
    if (c == "login") co_return co_await login(inv);
    if (c == "logout") co_return co_await logout();
    // login and logout stand before this gate: the one has no session yet, and the other may run
    // without one.
    if (!requireSignedIn()) co_return exitUserError;
    if (c == "status") co_return co_await status(inv.json);
    if (c == "locations") co_return co_await locations(inv.json);
    if (c == "connect") {
      // (A named value: GCC 12 mishandles a conditional temporary inside co_await.)
      std::optional<QString> location;
      if (!inv.args.isEmpty()) location = inv.args[0];
      co_return co_await connect(location);
    }
    if (c == "disconnect") co_return co_await disconnect();
    if (c == "check") co_return co_await check(inv.send, inv.json);
    if (c == "devices" && inv.args.isEmpty()) co_return co_await devices(inv.json);
    // With arguments, `devices` is a removal and the id is the second of them, so the invocation
    // must hold at least two; `code` needs one.
    if (c == "devices") co_return co_await removeDevice(inv.args[1]);
    if (c == "code") co_return co_await redeem(inv.args[0]);
  } catch (...) {
    // fail() is an ordinary function, as it has to be here: co_await is not allowed inside a catch
    // block.
    co_return fail(std::current_exception());
  }
  co_return exitUsage;
}

QCoro::Task<int> Cli::login(Invocation inv) {
  if (inv.telegram) co_return co_await loginByTelegram();
  QString email = inv.args.value(0);
  // With no address on the command line, one is asked for. The end of the input leaves it empty,
  // and loginByCode then judges it like any other.
  if (email.isEmpty()) {
    io_.err << texts_->emailLabel() << ": ";
    // The prompt has no line end, so without the flush it could stay in the buffer while readLine
    // blocks.
    io_.err.flush();
    email = io_.readLine().value_or(QString());
  }
  co_return co_await loginByCode(email.trimmed());
}

// The address is checked locally first, so a malformed one costs no request. One code is
// requested, and later attempts are checked against that request.
QCoro::Task<int> Cli::loginByCode(QString email) {
  if (!SignInFlow::isEmailAddress(email)) co_return fail(exitUserError, texts_->emailInvalid());
  co_await services_.session().requestCode(email, language());
  io_.err << texts_->codeSent(email) << "\n";
  // Ends when a code is accepted, when the input ends, or when an error other than INVALID_CODE is
  // thrown on to run().
  for (;;) {
    io_.err << texts_->codeLabel() << ": ";
    io_.err.flush();
    std::optional<QString> code = io_.readLine();
    if (!code) co_return fail(exitUserError, kNoCode);
    try {
      co_await services_.session().verifyCode(email, code->trimmed(), language());
      break;
    } catch (const ApiException& e) {
      // A wrong code may be typed again; every other refusal ends the sign-in.
      if (e.code != "INVALID_CODE") throw;
      io_.err << apiErrorMessage(*texts_, std::current_exception()) << "\n";
    }
  }
  io_.out << texts_->signedInAs(email) << "\n";
  co_return exitOk;
}

// Shows the bot's link, then polls until the login is confirmed or expires. The link goes to `out`
// and the explanation to `err`, so the link can be piped on its own and used even if no browser
// opens.
QCoro::Task<int> Cli::loginByTelegram() {
  TelegramLogin login = co_await services_.session().startTelegram();
  io_.err << texts_->telegramWaitTitle() << "\n" << texts_->telegramWaitText() << "\n";
  io_.out << login.botUrl.toString() << "\n";
  // Both streams are flushed before the wait, or the user might not see what to open until it is
  // over.
  io_.out.flush();
  io_.err.flush();
  services_.openUrl(login.botUrl);
  for (;;) {
    // Tested at the top of each turn, so the expiry also ends a login whose requests keep being
    // refused.
    if (QDateTime::currentDateTime() > login.expiresAt) {
      co_return fail(exitUserError, texts_->telegramExpired());
    }
    try {
      if (co_await services_.session().checkTelegram(login)) break;
    } catch (const ApiException& e) {
      if (e.code == "LOGIN_EXPIRED") co_return fail(exitUserError, texts_->telegramExpired());
      // Other refusals: ask again at the next turn, until the login's end.
    }
    // Both a `false` answer and a swallowed refusal pass through this pause; without it the loop
    // would send requests back to back.
    co_await QCoro::sleepFor(telegramPoll);
  }
  const std::optional<AppMe>& me = services_.session().me();
  // An account signed in through Telegram may have no email, so the line then names the method
  // instead.
  io_.out << (me && me->email ? texts_->signedInAs(*me->email) : texts_->signedInWithTelegram())
          << "\n";
  co_return exitOk;
}

// Waits for the VPN controller's start-up to end, so that signing out does not run alongside it.
QCoro::Task<int> Cli::logout() {
  co_await services_.vpn().ready();
  co_await services_.session().signOut();
  co_return exitOk;
}

// ready() comes first, since the state read before it may not yet be the service's. The JSON form
// keeps each key, with null or false for what is unknown; the text form leaves such lines out.
QCoro::Task<int> Cli::status(bool asJson) {
  co_await services_.vpn().ready();
  const std::optional<AppMe> me = services_.session().me();
  const VpnController& vpn = services_.vpn();
  if (asJson) {
    Json account = Json::object();
    account["email"] = me ? text(me->email) : Json(nullptr);
    account["telegram"] = me && me->telegram;
    account["trialAvailable"] = me && me->trialAvailable;
    account["subscription"] = subscriptionJson(me ? me->subscription : std::nullopt);
    Json connection = Json::object();
    connection["state"] = vpnStateName(vpn.status().state).toStdString();
    connection["since"] = vpn.status().since ? moment(*vpn.status().since) : Json(nullptr);
    connection["location"] =
        vpn.server() ? Json(vpn.server()->locationKey().toStdString()) : Json(nullptr);
    connection["chosen"] = text(vpn.location());
    Json body = Json::object();
    body["account"] = account;
    body["connection"] = connection;
    io_.out << json(body) << "\n";
    co_return exitOk;
  }
  if (me && me->email) {
    io_.out << texts_->signedInAs(*me->email) << "\n";
  } else if (me && me->telegram) {
    io_.out << texts_->signedInWithTelegram() << "\n";
  }
  // An account without a subscription is shown as ended access; without account data nothing is
  // printed, as nothing is known.
  if (me && me->subscription) {
    const AppSubscription& s = *me->subscription;
    QString kind = s.kind == AccessKind::paid ? texts_->plan() : texts_->trial();
    io_.out << kind << " · "
            << (s.active ? texts_->checkAccessOk(date(s.expiresAt))
                         : texts_->endedOn(date(s.expiresAt)))
            << " · " << texts_->daysLeft(s.daysLeft(QDateTime::currentDateTime())) << "\n";
  } else if (me) {
    io_.out << texts_->accessEnded() << "\n";
  }
  io_.out << stateText(*texts_, vpn.status().state);
  if (vpn.server()) io_.out << " · " << vpn.server()->name;
  io_.out << "\n";
  co_return exitOk;
}

QCoro::Task<int> Cli::locations(bool asJson) {
  AppServers servers = co_await services_.vpn().loadServers();
  const std::optional<QString> chosen = services_.vpn().location();
  if (asJson) {
    Json list = Json::array();
    for (const AppServer& s : servers.locations()) {
      Json j = Json::object();
      j["key"] = s.locationKey().toStdString();
      j["name"] = s.name.toStdString();
      j["countryCode"] = text(s.countryCode);
      // An empty choice equals no key, so when any location will do, no entry is marked, here or
      // in the text list.
      j["chosen"] = chosen == s.locationKey();
      j["favourite"] = services_.vpn().isFavourite(s.locationKey());
      list.push_back(j);
    }
    io_.out << json(list) << "\n";
    co_return exitOk;
  }
  for (const AppServer& s : servers.locations()) {
    io_.out << (chosen == s.locationKey() ? "* " : "  ") << s.locationKey() << "\t" << s.name
            << "\n";
  }
  if (servers.locations().isEmpty()) io_.out << texts_->noServers() << "\n";
  co_return exitOk;
}

// Looks at the state every 50 ms, which with the default wait of 60 s is at most about 1200 times.
// The pause lets the event loop deliver the service's reports.
QCoro::Task<bool> Cli::waitForState(VpnState wanted) {
  QDeadlineTimer deadline(stateWait);
  VpnController& vpn = services_.vpn();
  while (!deadline.hasExpired()) {
    if (vpn.status().state == wanted) co_return true;
    // Disconnected and no longer busy means that the attempt is over, so the rest of the wait is
    // skipped. Without the busy() test, an attempt that has not left `disconnected` yet would
    // count as failed.
    if (wanted == VpnState::connected && vpn.status().state == VpnState::disconnected &&
        !vpn.busy()) {
      co_return false;
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(50));
  }
  // One last look, for a change that came during the final pause.
  co_return vpn.status().state == wanted;
}

QCoro::Task<int> Cli::connect(std::optional<QString> location) {
  VpnController& vpn = services_.vpn();
  co_await vpn.ready();
  if (location) {
    AppServers servers = co_await vpn.loadServers();
    std::optional<std::optional<QString>> key = resolveLocation(servers, *location);
    if (!key) co_return fail(exitUserError, texts_->noResults() + ": " + *location);
    // `*key` is itself optional and empty for `auto`, which removes a fixed choice.
    co_await vpn.chooseLocation(*key);
  }
  if (vpn.status().state != VpnState::connected) co_await vpn.connect();
  // The end of connect() does not yet mean a working tunnel. A known problem is reported at once
  // with its own text; otherwise the service's `connected` report is awaited.
  if (vpn.problem())
    co_return fail(problemExitCode(*vpn.problem()), problemText(*texts_, *vpn.problem()));
  if (!co_await waitForState(VpnState::connected)) {
    co_return fail(exitServiceTrouble, texts_->connectFailed());
  }
  io_.out << texts_->statusConnected();
  if (vpn.server()) io_.out << " · " << vpn.server()->name;
  io_.out << "\n";
  co_return exitOk;
}

QCoro::Task<int> Cli::disconnect() {
  VpnController& vpn = services_.vpn();
  co_await vpn.ready();
  // When already disconnected, the command skips the work and still prints the same line and
  // succeeds, so it can be repeated.
  if (vpn.status().state != VpnState::disconnected) {
    co_await vpn.disconnect();
    if (!co_await waitForState(VpnState::disconnected)) {
      co_return fail(exitServiceTrouble, stateText(*texts_, vpn.status().state));
    }
  }
  io_.out << texts_->statusDisconnected() << "\n";
  co_return exitOk;
}

// Refuses while a tunnel is up or on its way, since it would stand between the probes and the
// servers. Otherwise the findings are gathered once and used for the output and the report.
QCoro::Task<int> Cli::check(bool send, bool asJson) {
  VpnController& vpn = services_.vpn();
  co_await vpn.ready();
  if (vpn.status().state == VpnState::connected || vpn.status().state == VpnState::connecting ||
      vpn.busy()) {
    co_return fail(exitUserError, texts_->checkDisconnectFirst());
  }
  const CheckFindings found = co_await runConnectionCheck(services_);
  const bool serviceOk = found.serviceOk;
  const bool mainDomain = !found.mirror;
  const std::optional<QList<ServerCheck>>& checks = found.checks;
  const CheckAdvice advice = found.advice();
  const Json report = found.report(services_.api().identity.platform);
  // A failure to send is kept, not thrown, so the findings are still printed before the command
  // ends with an error.
  std::optional<QString> sendError;
  if (send && serviceOk) {
    try {
      co_await services_.api().sendReport(report);
    } catch (...) {
      sendError = apiErrorMessage(*texts_, std::current_exception());
    }
  }
  const std::optional<AppMe> me = services_.session().me();
  if (asJson) {
    Json body = Json::object();
    body["accessActive"] = me && me->subscription && me->subscription->active;
    body["serviceOk"] = serviceOk;
    body["advice"] = checkAdviceName(advice).toStdString();
    body["report"] = report;
    // True only if sending was asked for, the service answered and the report went through.
    body["sent"] = send && serviceOk && !sendError;
    io_.out << json(body) << "\n";
  } else {
    // `active` can be true only when both `me` and its subscription exist, which is what allows
    // the expiry to be read below.
    const bool active = me && me->subscription && me->subscription->active;
    io_.out << texts_->checkAccess() << ": "
            << (active ? texts_->checkAccessOk(date(me->subscription->expiresAt))
                       : texts_->checkAccessEnded())
            << "\n";
    // The failure is tested first, because main domain or mirror matters only if the service
    // answered.
    io_.out << texts_->checkService() << ": "
            << (!serviceOk   ? texts_->checkServiceFailed()
                : mainDomain ? texts_->checkServiceOk()
                             : texts_->checkServiceMirror())
            << "\n";
    if (checks) {
      io_.out << texts_->checkServers().toUpper() << "\n";
      for (const ServerCheck& c : *checks) {
        io_.out << "  " << c.server.name << " · "
                << (c.server.protocol == ServerProtocol::xhttp ? "XHTTP" : "Reality") << ": "
                << resultText(*texts_, c) << "\n";
      }
    }
    io_.out << adviceText(*texts_, advice) << "\n";
    if (send && serviceOk && !sendError) io_.out << texts_->reportSent() << "\n";
  }
  // A report that was asked for but not sent makes the command fail, even though the check itself
  // ended. Without `send`, an unreachable service is a finding and the exit code stays `exitOk`.
  if (sendError) co_return fail(exitServiceTrouble, *sendError);
  if (send && !serviceOk) co_return fail(exitServiceTrouble, texts_->checkServiceFailed());
  co_return exitOk;
}

QCoro::Task<int> Cli::devices(bool asJson) {
  Devices list = co_await services_.vpn().devices();
  if (asJson) {
    io_.out << json(devicesJson(list)) << "\n";
    co_return exitOk;
  }
  io_.out << texts_->devicesTitle() << " · "
          << texts_->devicesUsed(static_cast<int>(list.devices.size()),
                                 static_cast<int>(list.limit))
          << "\n";
  for (const Device& d : list.devices) {
    // Shows the model, or the platform if there is none, or a blank, so the columns stay in place.
    io_.out << "  " << d.id << "\t" << d.model.value_or(d.platform.value_or(QString())) << "\t"
            << date(d.addedAt);
    if (d.current) io_.out << "\t" << texts_->thisDevice();
    io_.out << "\n";
  }
  co_return exitOk;
}

// The list is fetched again after the removal, so what is printed is the service's answer and not
// a guess.
QCoro::Task<int> Cli::removeDevice(QString id) {
  co_await services_.vpn().ready();
  co_await services_.vpn().removeDevice(id);
  co_return co_await devices(false);
}

// Spaces around a pasted code are dropped. A refused code throws, and run() prints the reason.
QCoro::Task<int> Cli::redeem(QString code) {
  RedeemedCode redeemed = co_await services_.session().redeemCode(code.trimmed());
  io_.out << texts_->codeAdded(static_cast<int>(redeemed.days), date(redeemed.expiresAt)) << "\n";
  co_return exitOk;
}

}  // namespace kestrune::cli
