#pragma once

#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/common/result.h"

namespace kestrune::engine::routing {

// How a domain pattern compares with a name. The numbers are those of the list file format.
enum class DomainKind : std::uint8_t { substring = 0, regex = 1, subdomain = 2, full = 3 };

// Lower-cases ASCII letters and drops one final dot: the form every name is matched in.
std::string normalize_domain(std::string_view name);

// A set of domain patterns; a name matches when any pattern does. Suffixes and full names sit in
// one hash table (a lookup per label of the name), keywords are substring searches, and regular
// expressions are compiled once, for a matcher that runs in time linear in the name.
class DomainMatcher {
 public:
  // Fails for a regular expression that does not compile.
  Result<void> add(DomainKind kind, std::string_view value);
  bool match(std::string_view normalized_name) const;
  bool empty() const { return suffixes_.empty() && keywords_.empty() && regexes_.empty(); }
  std::size_t size() const { return count_; }

 private:
  // FNV-1a: names are short, and this is cheaper for them than the library's hash.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const {
      std::uint64_t h = 1469598103934665603ull;
      for (char c : s) h = (h ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
      return static_cast<std::size_t>(h ^ (h >> 32));
    }
  };
  static constexpr std::uint8_t kFull = 1;
  static constexpr std::uint8_t kSubdomain = 2;
  std::unordered_map<std::string, std::uint8_t, Hash, std::equal_to<>> suffixes_;
  std::vector<std::string> keywords_;
  struct Regex {
    std::string literal;  // a text every match contains; checked first, as it is cheap
    std::regex re;
  };
  std::vector<Regex> regexes_;
  std::size_t count_ = 0;
};

// Compiles a pattern the way the matcher does; the list compiler uses it to refuse bad lists.
Result<std::regex> compile_domain_regex(std::string_view pattern);

// The longest run of plain characters that every match of pattern must contain (outside groups,
// classes and quantified characters); empty when there is none or the pattern has a top-level
// alternative.
std::string required_literal(std::string_view pattern);

}  // namespace kestrune::engine::routing
