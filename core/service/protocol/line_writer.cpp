// Whole lines written to a connection one at a time.
#include "core/service/protocol/line_writer.h"

namespace kestrune::service {

Result<void> LineWriter::Write(const std::optional<std::string>& line) {
  if (!line) return ok();
  std::lock_guard lock(Mu);
  return Out->Write(*line);
}

}  // namespace kestrune::service
