#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::sandbox {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::system_clock;

// An answer: status and body (no body for 204).
struct Answer {
  int status = 200;
  std::optional<Json> body;
};

Answer error(int status, const std::string& code, const std::string& message);

struct Options {
  std::string serversFile;
  int deviceLimit = 3;
  int trialDays = 3;
  std::optional<std::string> updateVersion;
  std::string minVersion = "0.0.0";
  bool telegramAutoGrant = false;
  // How long a Telegram login waits for its confirmation.
  std::chrono::seconds telegramTtl = std::chrono::minutes(5);
  // Promo codes: code → (days, uses).
  std::map<std::string, std::pair<int, int>> codes;
};

// What a request brings besides its body.
struct Caller {
  std::optional<std::string> token;
  std::string deviceId, platform, model, osVersion;
  std::string baseUrl;  // scheme, host and port the request came to
};

// The provider's accounts, all in memory. Every operation takes the lock; `log` writes one line.
class Accounts {
 public:
  Accounts(Options options, std::function<void(const std::string&)> log);

  Answer requestCode(const Json& body);
  Answer verifyCode(const Caller& caller, const Json& body);
  Answer startTelegram(const Caller& caller);
  Answer checkTelegram(const Caller& caller, const Json& body);
  // The confirmation the user gives in Telegram; `loginId` is the bot link's start value.
  bool grantTelegram(const std::string& loginId, const std::string& email);
  bool grantLatestTelegram(const std::string& email);
  // Ends every session of the account (every session when `email` is empty), as the provider
  // does when it signs a user out; gives how many ended.
  int revokeSessions(const std::string& email);
  Answer logout(const Caller& caller);
  Answer me(const Caller& caller);
  Answer servers(const Caller& caller);
  Answer devices(const Caller& caller);
  Answer removeDevice(const Caller& caller, const std::string& id);
  Answer countries();
  Answer trial(const Caller& caller, const Json& body);
  Answer redeem(const Caller& caller, const Json& body);
  Answer webLogin(const Caller& caller);
  Answer referral(const Caller& caller);
  Answer report(const Caller& caller, const Json& body);
  Answer support(const Caller& caller, const Json& body);
  Answer update(const std::string& platform);

 private:
  struct Device {
    std::string id, platform, model, osVersion;
    Clock::time_point addedAt;
  };
  struct Subscription {
    Clock::time_point expiresAt;
    bool paid = false;
    std::string country;
  };
  struct Account {
    std::string email;
    bool telegram = false;
    std::optional<std::string> country;
    std::string language = "en";
    std::optional<Subscription> subscription;
    bool trialUsed = false;
    std::vector<Device> devices;
    std::vector<std::string> usedCodes;
    std::string referralId;
  };
  struct PendingCode {
    std::string code;
    int attempts = 0;
    Clock::time_point sentAt;
  };
  struct TelegramPending {
    std::string loginId;
    Clock::time_point expiresAt;
    std::optional<std::string> grantedEmail;
  };

  Account* signedIn(const Caller& caller);
  Account& accountFor(const std::string& email);
  Answer newSession(const std::string& email);
  Json subscriptionJson(const Subscription& s) const;
  Json devicesJson(const Account& a, const std::string& currentId) const;
  void registerDevice(Account& a, const Caller& caller);

  Options options_;
  std::function<void(const std::string&)> log_;
  std::mutex mu_;
  std::map<std::string, Account> accounts_;            // by e-mail
  std::map<std::string, std::string> sessions_;        // token → e-mail
  std::map<std::string, PendingCode> codes_;           // e-mail → pending code
  std::map<std::string, Clock::time_point> lastSent_;  // e-mail → when a code went out
  std::map<std::string, TelegramPending> telegram_;    // secret → pending login
  std::string latestTelegram_;                         // secret of the newest login
  std::map<std::string, int> codeUses_;
  int nextAccount_ = 1;
};

std::string isoTime(Clock::time_point t);
std::string randomHex(size_t bytes);

}  // namespace kestrune::sandbox
