// Error values: coded ones, wrapping with context, the nearest code in a chain, joining two.
#include "core/common/error.h"

namespace kestrune {

Error Error::coded(std::string code, std::string message) {
  Error e(std::move(message));
  e.code_ = std::move(code);
  return e;
}

Error Error::wrap(std::string_view before, const Error& cause, std::string_view after) {
  std::string text;
  text.reserve(before.size() + cause.text().size() + after.size());
  text.append(before).append(cause.text()).append(after);
  Error e(std::move(text));
  e.cause_ = std::make_shared<const Error>(cause);
  return e;
}

const Error* Error::find_coded() const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->code_) return e;
  }
  return nullptr;
}

Error join_errors(const Error& a, const Error& b) { return Error(a.text() + "\n" + b.text()); }

}  // namespace kestrune
