/*
 * Sends optional lines to one writer, one at a time under a mutex.
 */
#include "core/service/line_writer.h"

namespace kestrune::service {

Result<void> lineWriter::write(const std::optional<std::string>& line) {
  if (!line) return ok();
  std::lock_guard lock(mu);
  return w->Write(*line);
}

}  // namespace kestrune::service
