#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/service/interfaces.h"

namespace kestrune::vpn {

inline constexpr const char* kServiceName = "KestruneVPN";
inline constexpr const char* kDisplayName = "Kestrune VPN";
inline constexpr const char* kDescription = "Runs the Kestrune app's VPN connection.";
inline constexpr int kEventId = 1;

enum class Level { Info, Error };

// Where log entries end up: the event log or the journal as a service, the console with "run".
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(Level level, const std::string& text) = 0;
};

// The controller's Logger on top of the platform's sink.
class SinkLogger : public service::Logger {
 public:
  explicit SinkLogger(std::shared_ptr<LogSink> log) : log_(std::move(log)) {}
  void Info(const std::string& text) override { log_->Write(Level::Info, text); }
  void Error(const std::string& text) override { log_->Write(Level::Error, text); }

 private:
  std::shared_ptr<LogSink> log_;
};

// "KestruneVPN.info(1): text": the console's line for an entry, without the line end.
std::string ConsoleLine(Level level, const std::string& text);

// The console log: one line per entry through write (standard output in the programs).
class ConsoleSink : public LogSink {
 public:
  explicit ConsoleSink(std::function<void(const std::string&)> write) : write_(std::move(write)) {}
  void Write(Level level, const std::string& text) override;

 private:
  std::mutex mu_;
  std::function<void(const std::string&)> write_;
};

// The journal's lines for an entry as systemd reads a service's standard error: every line of
// the text with the priority prefix "<6>" (information) or "<3>" (error), each with its line end.
std::string JournalLines(Level level, const std::string& text);

class JournalSink : public LogSink {
 public:
  explicit JournalSink(std::function<void(const std::string&)> write) : write_(std::move(write)) {}
  void Write(Level level, const std::string& text) override;

 private:
  std::mutex mu_;
  std::function<void(const std::string&)> write_;
};

}  // namespace kestrune::vpn
