#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// An error value: a text for people or logs, an optional wire code, and the error it wraps.
// Wrapping keeps the whole text (like "config: " + cause) and remembers the cause, so a code can
// be found anywhere down the chain.
class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : text_(std::move(text)) {}

  // An error whose text is message alone and which carries a wire code.
  static Error coded(std::string code, std::string message);

  // text = before + cause.text() + after; the cause stays reachable through cause().
  static Error wrap(std::string_view before, const Error& cause, std::string_view after = {});

  const std::string& text() const { return text_; }
  const std::optional<std::string>& code() const { return code_; }
  const Error* cause() const { return cause_.get(); }

  // The nearest error in the chain (this one first) that carries a code, or nullptr.
  const Error* find_coded() const;

 private:
  std::string text_;
  std::optional<std::string> code_;
  std::shared_ptr<const Error> cause_;
};

// Errors that are joined into one: their texts with a line feed between them.
Error join_errors(const Error& a, const Error& b);

}  // namespace kestrune
