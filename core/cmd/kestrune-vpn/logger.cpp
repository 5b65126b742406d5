// Log entries as the console and the journal write them.
#include "core/cmd/kestrune-vpn/logger.h"

namespace kestrune::vpn {

std::string ConsoleLine(Level level, const std::string& text) {
  return std::string(kServiceName) + (level == Level::Info ? ".info" : ".error") + "(" +
         std::to_string(kEventId) + "): " + text;
}

void ConsoleSink::Write(Level level, const std::string& text) {
  std::string line = ConsoleLine(level, text) + "\n";
  // The line is complete before the lock is taken, and the lock spans the whole write, so entries
  // from several threads don't mix.
  std::lock_guard lock(mu_);
  write_(line);
}

std::string JournalLines(Level level, const std::string& text) {
  const std::string prefix = level == Level::Info ? "<6>" : "<3>";
  std::string out;
  std::size_t start = 0;
  // Runs once more than there are line ends: the error "a\nb" gives "<3>a\n<3>b\n", an empty text
  // still gives one line with just the prefix, and a final line end adds another such line.
  for (;;) {
    std::size_t end = text.find('\n', start);
    out += prefix + text.substr(start, end == std::string::npos ? std::string::npos : end - start) +
           "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

void JournalSink::Write(Level level, const std::string& text) {
  std::string lines = JournalLines(level, text);
  std::lock_guard lock(mu_);
  write_(lines);
}

}  // namespace kestrune::vpn
