// Counting each user's open control connections and reporting refusals in bursts.
#include "core/service/server/connection_limit.h"

namespace kestrune::service {

ConnectionLimit::Decision ConnectionLimit::admit(const std::string& user) {
  std::lock_guard lock(mu_);
  Tally& t = users_[user];
  if (t.open < perUser_) {
    ++t.open;
    return {true, false, 0};
  }
  ++t.refused;
  const Clock::time_point now = now_();
  if (t.reported && now - t.lastReport < kReportEvery) return {false, false, 0};
  t.reported = true;
  t.lastReport = now;
  Decision d{false, true, t.refused};
  t.refused = 0;
  return d;
}

void ConnectionLimit::release(const std::string& user) {
  std::lock_guard lock(mu_);
  auto it = users_.find(user);
  if (it == users_.end() || it->second.open == 0) return;
  --it->second.open;
  // A user with nothing open and no report to pace is forgotten.
  if (it->second.open == 0 &&
      (!it->second.reported || now_() - it->second.lastReport >= kReportEvery)) {
    users_.erase(it);
  }
}

}  // namespace kestrune::service
