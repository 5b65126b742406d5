#include "core/engine/routing/domain_matcher.h"

#include "core/common/quote.h"

namespace kestrune::engine::routing {

std::string normalize_domain(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Result<std::regex> compile_domain_regex(std::string_view pattern) {
  // The polynomial flag selects libstdc++'s breadth-first executor: no backtracking, so a hostile
  // pattern cannot take exponential time on a name. Back-references are refused with it.
  try {
    return std::regex(pattern.begin(), pattern.end(),
                      std::regex::ECMAScript | std::regex::optimize |
                          std::regex_constants::__polynomial);
  } catch (const std::regex_error&) {
    return Error("bad regular expression " + quote(pattern));
  }
}

Result<void> DomainMatcher::add(DomainKind kind, std::string_view value) {
  switch (kind) {
    case DomainKind::full:
      suffixes_[normalize_domain(value)] |= kFull;
      break;
    case DomainKind::subdomain:
      suffixes_[normalize_domain(value)] |= kSubdomain;
      break;
    case DomainKind::substring:
      keywords_.push_back(normalize_domain(value));
      break;
    case DomainKind::regex: {
      auto re = compile_domain_regex(value);
      if (!re) return re.error();
      regexes_.push_back(std::move(*re));
      break;
    }
  }
  ++count_;
  return ok();
}

bool DomainMatcher::match(std::string_view name) const {
  if (!suffixes_.empty()) {
    auto it = suffixes_.find(name);
    if (it != suffixes_.end()) return true;  // a full name or the domain itself
    for (std::size_t dot = name.find('.'); dot != std::string_view::npos;
         dot = name.find('.', dot + 1)) {
      auto rest = suffixes_.find(name.substr(dot + 1));
      if (rest != suffixes_.end() && (rest->second & kSubdomain)) return true;
    }
  }
  for (const auto& k : keywords_) {
    if (name.find(k) != std::string_view::npos) return true;
  }
  for (const auto& re : regexes_) {
    if (std::regex_search(name.begin(), name.end(), re)) return true;
  }
  return false;
}

}  // namespace kestrune::engine::routing
