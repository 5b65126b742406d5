#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace kestrune::service {

// How many control connections one user may have open at a time. A local user may open the
// channel as often as they like, and each connection costs the service a descriptor and its
// threads; the app needs one.
inline constexpr std::size_t kConnectionsPerUser = 16;

// Counts the open connections of each user and turns away those over the limit. Refusals are
// reported in bursts: the first one of a user, and then at most one a minute while they go on,
// so a user who keeps knocking fills no log.
class ConnectionLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kReportEvery{60};

  explicit ConnectionLimit(std::size_t perUser = kConnectionsPerUser,
                           std::function<Clock::time_point()> now = Clock::now)
      : perUser_(perUser), now_(std::move(now)) {}

  struct Decision {
    bool admitted = false;
    // A refusal that starts a report: log it, with refusedSince refusals (this one included)
    // since the last report.
    bool report = false;
    std::size_t refusedSince = 0;
  };

  // Counts a new connection of user, or refuses it.
  Decision admit(const std::string& user);
  // One admitted connection of user has ended.
  void release(const std::string& user);

  std::size_t limit() const { return perUser_; }

 private:
  struct Tally {
    std::size_t open = 0;
    std::size_t refused = 0;  // since the last report
    bool reported = false;
    Clock::time_point lastReport{};
  };

  std::size_t perUser_;
  std::function<Clock::time_point()> now_;
  std::mutex mu_;
  std::map<std::string, Tally> users_;
};

}  // namespace kestrune::service
