/*
 * Plays an account service in memory: sign-in by e-mail code or Telegram, devices, trials, access
 * codes and server lists, answered as a status and a JSON body. Both ways to sign in end in
 * accountFor() and then newSession(); later calls bring the token, which signedIn() maps through
 * sessions_ to an account. Public methods lock mu_ while they use this state. The helpers
 * signedIn(), accountFor(), newSession() and registerDevice() take no lock and rely on their
 * caller holding it.
 */
#include "accounts.h"

#include <openssl/rand.h>

#include <algorithm>
#include <ctime>
#include <fstream>

namespace kestrune::sandbox {

using namespace std::chrono_literals;

Answer error(int status, const std::string& code, const std::string& message) {
  Json body = Json::object();
  body["code"] = code;
  body["message"] = message;
  return Answer{status, body};
}

std::string isoTime(Clock::time_point t) {
  std::time_t secs = Clock::to_time_t(t);
  std::tm tm{};
  // gmtime_r() gives UTC, as the literal Z in the format says, and fills the local tm, so
  // concurrent calls share no buffer.
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Gives two digits per byte, high half first: 0xA7 becomes "a7", and 24 bytes make 48 characters.
std::string randomHex(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  RAND_bytes(raw.data(), static_cast<int>(raw.size()));
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

namespace {

// A missing key and a value that isn't a string both read as empty, so callers have a single case
// to handle.
std::string text(const Json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string sixDigits() {
  unsigned int n = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&n), sizeof n);
  std::string code = std::to_string(n % 1000000);
  // Pads with zeros on the left: 42 becomes "000042". The remainder is at most 999999, so the
  // count of zeros can't go below 0.
  return std::string(6 - code.size(), '0') + code;
}

Answer unauthorized() { return error(401, "UNAUTHORIZED", "Sign in again"); }

struct CountryInfo {
  const char* code;
  const char* en;
  const char* ru;
  bool featured;
};
// countries() lists these, and trial() accepts no other code.
constexpr CountryInfo kCountries[] = {
    {"DE", "Germany", "Германия", true},
    {"NL", "Netherlands", "Нидерланды", true},
    {"AM", "Armenia", "Армения", false},
    {"FR", "France", "Франция", false},
};

}  // namespace

// Many methods call log_ while they hold mu_, so a callback that calls back into this object would
// try to lock it again on the same thread.
Accounts::Accounts(Options options, std::function<void(const std::string&)> log)
    : options_(std::move(options)), log_(std::move(log)) {}

// Null means a missing or unknown token. The caller has to keep mu_ locked for as long as it uses
// the pointer.
Accounts::Account* Accounts::signedIn(const Caller& caller) {
  if (!caller.token) return nullptr;
  auto it = sessions_.find(*caller.token);
  if (it == sessions_.end()) return nullptr;
  // The account exists already, because both sign-in paths call accountFor() before newSession().
  return &accounts_[it->second];
}

// Finds or creates. The counter moves only on creation, so an account keeps its referral id
// through later sign-ins.
Accounts::Account& Accounts::accountFor(const std::string& email) {
  auto it = accounts_.find(email);
  if (it != accounts_.end()) return it->second;
  Account& a = accounts_[email];
  a.email = email;
  a.referralId = "r" + std::to_string(nextAccount_++);
  return a;
}

// Adds a session and leaves the account's earlier ones alone, so several clients can be signed in
// at once.
Answer Accounts::newSession(const std::string& email) {
  std::string token = randomHex(24);
  sessions_[token] = email;
  Json body = Json::object();
  body["sessionToken"] = token;
  body["expiresAt"] = isoTime(Clock::now() + 24h * 30);
  return Answer{200, body};
}

// Appends without looking for a duplicate or at the limit; servers() checks both first.
void Accounts::registerDevice(Account& a, const Caller& caller) {
  a.devices.push_back(
      Device{caller.deviceId, caller.platform, caller.model, caller.osVersion, Clock::now()});
}

Json Accounts::subscriptionJson(const Subscription& s) const {
  Json j = Json::object();
  j["expiresAt"] = isoTime(s.expiresAt);
  j["kind"] = s.paid ? "PAID" : "TRIAL";
  // Worked out at the time of the call, so an expired subscription is still described, with active
  // false.
  j["active"] = s.expiresAt > Clock::now();
  j["country"] = s.country;
  return j;
}

Json Accounts::devicesJson(const Account& a, const std::string& currentId) const {
  Json list = Json::array();
  for (const Device& d : a.devices) {
    Json j = Json::object();
    j["id"] = d.id;
    j["platform"] = d.platform;
    j["model"] = d.model.empty() ? Json(nullptr) : Json(d.model);
    j["osVersion"] = d.osVersion.empty() ? Json(nullptr) : Json(d.osVersion);
    j["addedAt"] = isoTime(d.addedAt);
    // No entry is marked when the calling device isn't registered, as in the answer to a device
    // over the limit.
    j["current"] = d.id == currentId;
    list.push_back(j);
  }
  Json body = Json::object();
  body["limit"] = options_.deviceLimit;
  body["devices"] = list;
  return body;
}

// Keeps one code per e-mail; a new request replaces the old code and starts its attempts at 0
// again. The code is handed out through the log.
Answer Accounts::requestCode(const Json& body) {
  std::lock_guard lock(mu_);
  std::string email = text(body, "email");
  if (email.find('@') == std::string::npos) return error(400, "INVALID_EMAIL", "Bad e-mail");
  auto now = Clock::now();
  auto it = lastSent_.find(email);
  // The time is kept apart from codes_, since a code is erased once used or tried too often and
  // the one-minute wait has to outlast that.
  if (it != lastSent_.end() && now - it->second < 60s) {
    auto wait = std::chrono::duration_cast<std::chrono::seconds>(60s - (now - it->second));
    Answer a = error(429, "RATE_LIMITED", "Wait before asking again");
    (*a.body)["retryAfter"] = std::max<long long>(1, wait.count());
    return a;
  }
  PendingCode pending{sixDigits(), 0, now};
  codes_[email] = pending;
  lastSent_[email] = now;
  log_("code for " + email + ": " + pending.code);
  return Answer{204, std::nullopt};
}

Answer Accounts::verifyCode(const Caller& caller, const Json& body) {
  std::lock_guard lock(mu_);
  std::string email = text(body, "email");
  auto it = codes_.find(email);
  // An unknown e-mail and an expired code get the same answer as a wrong code.
  if (it == codes_.end() || Clock::now() - it->second.sentAt > 10min) {
    return error(400, "INVALID_CODE", "Wrong or expired code");
  }
  if (text(body, "code") != it->second.code) {
    // The fifth wrong try erases the code, so after it even the right one fails and a new code has
    // to be requested.
    if (++it->second.attempts >= 5) {
      codes_.erase(it);
      return error(429, "TOO_MANY_ATTEMPTS", "Too many attempts");
    }
    return error(400, "INVALID_CODE", "Wrong or expired code");
  }
  // Erased before the session is made, so a code signs in once.
  codes_.erase(it);
  Account& a = accountFor(email);
  // Without a language in the request, the account keeps the one it has.
  if (std::string lang = text(body, "language"); !lang.empty()) a.language = lang;
  log_("signed in " + email);
  return newSession(email);
}

// Makes two identifiers: loginId goes into the bot link and is what grantTelegram() looks for,
// while the client presents the secret to checkTelegram().
Answer Accounts::startTelegram(const Caller& caller) {
  std::lock_guard lock(mu_);
  std::string secret = randomHex(16);
  TelegramPending pending{randomHex(8), Clock::now() + options_.telegramTtl, std::nullopt};
  // Confirms the login from the start, so the first checkTelegram() already gets a session. The
  // "@sandbox" ending marks an address that was made up; me() and support() look for it.
  if (options_.telegramAutoGrant) pending.grantedEmail = "telegram-" + pending.loginId + "@sandbox";
  telegram_[secret] = pending;
  latestTelegram_ = secret;
  Json body = Json::object();
  body["botUrl"] = caller.baseUrl + "/telegram/confirm?start=" + pending.loginId;
  body["secret"] = secret;
  body["expiresAt"] = isoTime(pending.expiresAt);
  log_("telegram login " + pending.loginId + " waits for confirmation");
  return Answer{200, body};
}

bool Accounts::grantTelegram(const std::string& loginId, const std::string& email) {
  std::lock_guard lock(mu_);
  // The map is keyed by secret, so finding a loginId takes a scan. Expired logins are passed over,
  // and a late confirmation returns false.
  for (auto& [secret, pending] : telegram_) {
    if (pending.loginId == loginId && Clock::now() < pending.expiresAt) {
      pending.grantedEmail = email.empty() ? "telegram-" + loginId + "@sandbox" : email;
      log_("telegram login " + loginId + " confirmed for " + *pending.grantedEmail);
      return true;
    }
  }
  return false;
}

bool Accounts::grantLatestTelegram(const std::string& email) {
  std::string loginId;
  {
    // grantTelegram() locks mu_ itself, so this scope gives the lock up before the call. A login
    // that expires in between makes that call return false.
    std::lock_guard lock(mu_);
    auto it = telegram_.find(latestTelegram_);
    if (it == telegram_.end()) return false;
    loginId = it->second.loginId;
  }
  return grantTelegram(loginId, email);
}

int Accounts::revokeSessions(const std::string& email) {
  std::lock_guard lock(mu_);
  int ended = 0;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    // An empty e-mail matches every session. Accounts, devices and subscriptions stay; a revoked
    // token gets a 401 from calls that need a sign-in.
    if (email.empty() || it->second == email) {
      // erase() returns the next element, so the iterator is advanced only in the other branch.
      it = sessions_.erase(it);
      ++ended;
    } else {
      ++it;
    }
  }
  log_("revoked " + std::to_string(ended) + " session" + (ended == 1 ? "" : "s") +
       (email.empty() ? "" : " of " + email));
  return ended;
}

// Made to be called repeatedly: it answers pending until the login is granted, then hands out a
// session once. Later calls with the same secret get the 410 of an unknown or expired login.
Answer Accounts::checkTelegram(const Caller& caller, const Json& body) {
  std::lock_guard lock(mu_);
  auto it = telegram_.find(text(body, "secret"));
  if (it == telegram_.end() || Clock::now() >= it->second.expiresAt) {
    return error(410, "LOGIN_EXPIRED", "The login expired");
  }
  if (!it->second.grantedEmail) {
    Json pending = Json::object();
    pending["pending"] = true;
    return Answer{200, pending};
  }
  // Copied out because erase() destroys the entry that holds it.
  std::string email = *it->second.grantedEmail;
  telegram_.erase(it);
  accountFor(email).telegram = true;
  Answer session = newSession(email);
  Json answer = Json::object();
  answer["pending"] = false;
  // Puts sessionToken and expiresAt beside pending, so the client reads one flat object.
  for (auto& [k, v] : session.body->items()) answer[k] = v;
  return Answer{200, answer};
}

Answer Accounts::logout(const Caller& caller) {
  std::lock_guard lock(mu_);
  if (!signedIn(caller)) return unauthorized();
  // Ends this session only; others of the same account go on.
  sessions_.erase(*caller.token);
  return Answer{204, std::nullopt};
}

Answer Accounts::me(const Caller& caller) {
  std::lock_guard lock(mu_);
  Account* a = signedIn(caller);
  if (!a) return unauthorized();
  Json body = Json::object();
  // A made-up Telegram address is reported as no e-mail.
  body["email"] = a->email.find("@sandbox") == std::string::npos ? Json(a->email) : Json(nullptr);
  body["telegram"] = a->telegram;
  body["country"] = a->country ? Json(*a->country) : Json(nullptr);
  body["language"] = a->language;
  body["subscription"] = a->subscription ? subscriptionJson(*a->subscription) : Json(nullptr);
  body["trialAvailable"] = !a->trialUsed;
  return Answer{200, body};
}

Answer Accounts::servers(const Caller& caller) {
  std::lock_guard lock(mu_);
  Account* a = signedIn(caller);
  if (!a) return unauthorized();
  // Checked before the device, so a caller without access takes up no device slot.
  if (!a->subscription || a->subscription->expiresAt <= Clock::now()) {
    return error(403, "NO_ACCESS", "No active access");
  }
  bool known = std::any_of(a->devices.begin(), a->devices.end(),
                           [&](const Device& d) { return d.id == caller.deviceId; });
  if (!known) {
    // Only a new device is held to the limit: with a limit of 3 and three devices, a fourth is
    // refused while the three go on working. The answer carries the device list, so the client can
    // offer one for removal.
    if (static_cast<int>(a->devices.size()) >= options_.deviceLimit) {
      Answer e = error(403, "DEVICE_LIMIT_REACHED", "Every device slot is in use");
      (*e.body)["devices"] = devicesJson(*a, caller.deviceId);
      return e;
    }
    registerDevice(*a, caller);
  }
  Json file = Json::object();
  if (!options_.serversFile.empty()) {
    // Read on each call, so edits to the file show up without a restart. An array is taken as the
    // servers alone; an object may also set comingSoon and directRouting, and absent keys get the
    // defaults below.
    std::ifstream in(options_.serversFile);
    // The last argument turns exceptions off: broken JSON or a file that can't be opened gives a
    // value that is neither array nor object, which is logged and leaves the defaults.
    Json parsed = Json::parse(in, nullptr, false);
    if (parsed.is_array()) {
      file["servers"] = parsed;
    } else if (parsed.is_object()) {
      file = parsed;
    } else {
      log_("servers file " + options_.serversFile + " is not JSON");
    }
  }
  Json body = Json::object();
  body["servers"] = file.contains("servers") ? file["servers"] : Json::array();
  body["comingSoon"] = file.contains("comingSoon") ? file["comingSoon"] : Json::array();
  body["directRouting"] = file.contains("directRouting")
                              ? file["directRouting"]
                              : Json::array({"geoip:private", "geosite:private"});
  body["expiresAt"] = isoTime(a->subscription->expiresAt);
  return Answer{200, body};
}

Answer Accounts::devices(const Caller& caller) {
  std::lock_guard lock(mu_);
  Account* a = signedIn(caller);
  if (!a) return unauthorized();
  return Answer{200, devicesJson(*a, caller.deviceId)};
}

Answer Accounts::removeDevice(const Caller& caller, const std::string& id) {
  std::lock_guard lock(mu_);
  Account* a = signedIn(caller);
  if (!a) return unauthorized();
  // Searches the caller's own account only, so the id of another account's device gives 404. A
  // removed device is registered again by its next servers() call if a slot is free.
  auto it = std::find_if(a->devices.begin(), a->devices.end(),
                         [&](const Device& d) { return d.id == id; });
  if (it == a->devices.end()) return error(404, "NOT_FOUND", "No such device");
  a->devices.erase(it);
  log_("removed device " + id);
  return Answer{200, devicesJson(*a, caller.deviceId)};
}

// Needs no lock and no sign-in: it reads the constant table and options_, which no method here
// changes.
Answer Accounts::countries() {
  Json list = Json::array();
  for (const CountryInfo& c : kCountries) {
    Json j = Json::object();
    j["code"] = c.code;
    j["flag"] = c.code;
    j["names"] = Json::object({{"en", c.en}, {"ru", c.ru}});
    j["trialDays"] = options_.trialDays;
    j["featured"] = c.featured;
    list.push_back(j);
  }
  return Answer{200, list};
}

Answer Accounts::trial(const Caller& caller, const Json& body) {
  std::lock_guard lock(mu_);
  Account* a = signedIn(caller);
  if (!a) return unauthorized();
  std::string country = text(body, "country");
  bool offered = std::any_of(std::begin(kCountries), std::end(kCountries),
                             [&](const CountryInfo& c) { return country == c.code; });
  // Both refusals come before the first change, so a wrong country doesn't use up the trial.
  if (!offered) return error(400, "COUNTRY_NOT_AVAILABLE", "Country not offered");
  if (a->trialUsed) return error(409, "TRIAL_ALREADY_USED", "Trial used");
  a->trialUsed = true;
  a->country = country;
  a->subscription = Subscription{Clock::now() + 24h * options_.trialDays, false, country};
  log_("trial started for " + a->email);
  return Answer{200, subscriptionJson(*a->subscription)};
}

Answer Accounts::redeem(const Caller& caller, const Json& body) {
  std::lock_guard lock(mu_);
  Account* a = signedIn(caller);
  if (!a) return unauthorized();
  std::string code = text(body, "code");
  auto it = options_.codes.find(code);
  if (it == options_.codes.end()) return error(404, "ACCESS_CODE_INVALID", "No such code");
  if (std::find(a->usedCodes.begin(), a->usedCodes.end(), code) != a->usedCodes.end()) {
    return error(409, "ACCESS_CODE_ALREADY_USED", "Code already used");
  }
  // Each code maps to its days and the number of uses allowed over all accounts. For a limit of 2,
  // the third account is refused. The lookup creates a count of 0 for a code not seen before.
  if (codeUses_[code] >= it->second.second) return error(409, "ACCESS_CODE_USED_UP", "Used up");
  codeUses_[code]++;
  a->usedCodes.push_back(code);
  // Adds to the time that is left: 5 days left and a 30-day code give 35 days from now. An expired
  // or absent subscription counts from now. A running trial becomes paid and keeps its remaining
  // days.
  auto base = a->subscription && a->subscription->expiresAt > Clock::now()
                  ? a->subscription->expiresAt
                  : Clock::now();
  // The account has a country only after a trial; without one, DE is used.
  std::string country = a->country.value_or("DE");
  a->subscription = Subscription{base + 24h * it->second.first, true, country};
  Json answer = Json::object();
  answer["days"] = it->second.first;
  answer["expiresAt"] = isoTime(a->subscription->expiresAt);
  return Answer{200, answer};
}

Answer Accounts::webLogin(const Caller& caller) {
  std::lock_guard lock(mu_);
  if (!signedIn(caller)) return unauthorized();
  Json body = Json::object();
  body["token"] = randomHex(16);
  return Answer{200, body};
}

Answer Accounts::referral(const Caller& caller) {
  std::lock_guard lock(mu_);
  Account* a = signedIn(caller);
  if (!a) return unauthorized();
  Json body = Json::object();
  body["botLink"] = nullptr;
  // The link is the only part that depends on the account; the numbers below are fixed.
  body["webLink"] = caller.baseUrl + "/invite/" + a->referralId;
  body["invited"] = 0;
  body["rewarded"] = 0;
  body["days"] = 7;
  return Answer{200, body};
}

// Takes reports without a sign-in and logs the size, not the content. It needs no lock, as it uses
// no account state.
Answer Accounts::report(const Caller& caller, const Json& body) {
  log_("report received: " + std::to_string(body.dump().size()) + " bytes");
  return Answer{204, std::nullopt};
}

Answer Accounts::support(const Caller& caller, const Json& body) {
  std::lock_guard lock(mu_);
  Account* a = signedIn(caller);
  log_("support message received: " + std::to_string(text(body, "text").size()) + " bytes");
  Json answer = Json::object();
  // Signing in is optional here. A caller without an account, or with a made-up address, is told
  // the answer comes by Telegram, as there is no e-mail to write to.
  answer["answerBy"] = a && a->email.find("@sandbox") == std::string::npos ? "email" : "telegram";
  return Answer{200, answer};
}

Answer Accounts::update(const std::string& platform) {
  if (!options_.updateVersion) return error(404, "NOT_FOUND", "No update");
  Json body = Json::object();
  body["version"] = *options_.updateVersion;
  body["minVersion"] = options_.minVersion;
  // Version 1.2.0 and platform "linux" give "/download/kestrune-1.2.0-linux".
  body["downloadPath"] = "/download/kestrune-" + *options_.updateVersion + "-" + platform;
  return Answer{200, body};
}

}  // namespace kestrune::sandbox
