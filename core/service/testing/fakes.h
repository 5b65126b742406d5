#pragma once

// Test doubles of the service's parts (interfaces.h), for tests only: the engine and the network
// record their calls, fail when told to and can hold a call at a gate; the log keeps its lines.
// Given a Journal, all three also write their calls into it, in the one order they happened.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/service/interfaces.h"

namespace kestrune::service::testing {

// One ordered record of the calls on several doubles, for tests of the order across parts.
class Journal {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mu_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mu_);
    return entries_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> entries_;
};

// A gate that a test closes to hold a call and opens to let it go.
class Gate {
 public:
  void close() {
    std::lock_guard lock(mu_);
    open_ = false;
  }
  void open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // Called by the held call: waits until the gate is open.
  void pass() {
    std::unique_lock lock(mu_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
    --waiting_;
  }
  // Waits until a call is held at the gate.
  void awaitHeld() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return waiting_ > 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = true;
  int waiting_ = 0;
};

// An engine that counts its starts and stops, keeps what it was started with and fails with
// the text of the matching error member when that is not empty. Members are guarded by m. With
// a journal set, a start and a stop write "engine start" and "engine stop".
class FakeEngine : public Engine {
 public:
  Result<Duration> Probe(Duration timeout) override {
    probe.pass();
    std::lock_guard l(m);
    probeTimeout = timeout;
    if (!probeError.empty()) return Error(probeError);
    return Duration(std::chrono::milliseconds(5));
  }
  Result<void> Start(const std::string& config, const std::string& dir) override {
    std::lock_guard l(m);
    ++starts;
    if (journal) journal->add("engine start");
    lastConfig = config;
    lastDir = dir;
    if (!startError.empty()) return Error(startError);
    return ok();
  }
  Result<void> Stop() override {
    std::lock_guard l(m);
    ++stops;
    if (journal) journal->add("engine stop");
    if (!stopError.empty()) return Error(stopError);
    return ok();
  }
  std::pair<std::int64_t, std::int64_t> Traffic() override { return {11, 22}; }

  std::mutex m;
  std::string startError, stopError, probeError, lastConfig, lastDir;
  Duration probeTimeout{};
  int starts = 0, stops = 0;
  Gate probe;  // holds a start in "connecting"
  Journal* journal = nullptr;
};

// A network whose default interface is defaultName ("eth0"), that records the adapters brought
// up and counts the calls, failing like FakeEngine. Members are guarded by m. With a journal set,
// it writes "network up <adapter>", "network down <adapter>", "watching" and "watch stopped".
class FakeNetwork : public Network {
 public:
  Result<std::string> DefaultInterface() override {
    std::lock_guard l(m);
    ++defaultCalls;
    if (!defaultError.empty()) return Error(defaultError);
    return defaultName;
  }
  Result<void> Up(const std::string& adapter) override {
    std::lock_guard l(m);
    ups.push_back(adapter);
    if (journal) journal->add("network up " + adapter);
    if (!upError.empty()) return Error(upError);
    return ok();
  }
  Result<void> Down(const std::string& adapter) override {
    down.pass();
    std::lock_guard l(m);
    ++downs;
    if (journal) journal->add("network down " + adapter);
    if (!downError.empty()) return Error(downError);
    return ok();
  }
  Result<std::function<void()>> Watch(std::function<void()>) override {
    std::lock_guard l(m);
    if (!watchError.empty()) return Error(watchError);
    if (!journal) return std::function<void()>([] {});
    journal->add("watching");
    return std::function<void()>([to = journal] { to->add("watch stopped"); });
  }
  void reset() {
    std::lock_guard l(m);
    defaultName = "eth0";
    defaultError = upError = downError = watchError = "";
    ups.clear();
    downs = defaultCalls = 0;
  }
  void setDefault(std::string name) {
    std::lock_guard l(m);
    defaultName = std::move(name);
  }

  std::mutex m;
  std::string defaultName = "eth0", defaultError, upError, downError, watchError;
  std::vector<std::string> ups;
  int downs = 0, defaultCalls = 0;
  Gate down;  // holds a stop in "disconnecting"
  Journal* journal = nullptr;
};

// A log that keeps its lines as "error: text" and "info: text", in the journal too when given one.
class RecordingLog : public Logger {
 public:
  void Error(const std::string& text) override { add("error: " + text); }
  void Info(const std::string& text) override { add("info: " + text); }

  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // How many lines begin with prefix.
  int count(const std::string& prefix) {
    int n = 0;
    for (const auto& line : lines()) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  void clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
  }
  Journal* journal = nullptr;

 private:
  void add(std::string line) {
    if (journal) journal->add(line);
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(line));
  }
  std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace kestrune::service::testing
