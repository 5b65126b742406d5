/*
 * Collects domain patterns and tests names against them. Full names and suffixes share one table
 * as flags, keywords are plain strings, and each regular expression is stored with a literal from
 * required_literal. A match tries the table, then the keywords, then the expressions, skipping an
 * expression whose literal is absent from the name. The name isn't normalized on the way in, so
 * callers pass it through normalize_domain first.
 */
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
    return std::regex(
        pattern.begin(), pattern.end(),
        std::regex::ECMAScript | std::regex::optimize | std::regex_constants::__polynomial);
  } catch (const std::regex_error&) {
    return Error("bad regular expression " + quote(pattern));
  }
}

// Walks the pattern once, growing run and keeping the longest in best; on a tie the earlier one
// stays. In ab*c the b may be absent, so the runs are a and c, and the result is a.
std::string required_literal(std::string_view p) {
  std::string best, run;
  auto end_run = [&] {
    if (run.size() > best.size()) best = run;
    run.clear();
  };
  int depth = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    char next = i + 1 < p.size() ? p[i + 1] : '\0';
    bool optional_next = next == '*' || next == '?' || next == '{';
    if (c == '\\') {
      if (i + 1 >= p.size()) return {};
      char e = p[++i];
      bool literal = !((e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z') || (e >= '0' && e <= '9'));
      next = i + 1 < p.size() ? p[i + 1] : '\0';
      optional_next = next == '*' || next == '?' || next == '{';
      if (depth == 0 && literal && !optional_next) {
        // The character is needed once but may repeat, so nothing after it can join the run: ab+c
        // also matches abbc, which has no abc in it.
        run.push_back(e);
        if (next == '+') end_run();
      } else {
        end_run();
      }
      continue;
    }
    if (c == '[') {
      end_run();
      std::size_t j = i + 1;
      if (j < p.size() && p[j] == '^') ++j;
      if (j < p.size() && p[j] == ']') ++j;
      while (j < p.size() && p[j] != ']') j += p[j] == '\\' ? 2 : 1;
      i = j;
      continue;
    }
    if (c == '(') {
      end_run();
      ++depth;
      continue;
    }
    if (c == ')') {
      end_run();
      --depth;
      continue;
    }
    if (c == '|') {
      // Either side may match alone, so in abc|de neither text is sure to be present.
      if (depth == 0) return {};
      end_run();
      continue;
    }
    if (std::string_view("^$.*+?{}").find(c) != std::string_view::npos) {
      end_run();
      if (c == '{') {
        while (i < p.size() && p[i] != '}') ++i;
      }
      continue;
    }
    if (depth == 0 && !optional_next) {
      run.push_back(c);
      if (next == '+') end_run();
    } else {
      end_run();
    }
  }
  end_run();
  return best;
}

Result<void> DomainMatcher::add(DomainKind kind, std::string_view value) {
  switch (kind) {
    case DomainKind::full:
      // Flags are or-ed in, so a name added both as full and as subdomain keeps both meanings in
      // one entry.
      suffixes_[normalize_domain(value)] |= kFull;
      break;
    case DomainKind::subdomain:
      suffixes_[normalize_domain(value)] |= kSubdomain;
      break;
    case DomainKind::substring:
      keywords_.push_back(normalize_domain(value));
      break;
    case DomainKind::regex: {
      // The pattern goes in as written, since lower-casing would turn \D into \d. A failed one
      // returns before count_ grows.
      auto re = compile_domain_regex(value);
      if (!re) return re.error();
      regexes_.push_back(Regex{required_literal(value), std::move(*re)});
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
      // For a.b.example this looks up b.example, then example. The flag test keeps a full name
      // from covering its subdomains.
      auto rest = suffixes_.find(name.substr(dot + 1));
      if (rest != suffixes_.end() && (rest->second & kSubdomain)) return true;
    }
  }
  for (const auto& k : keywords_) {
    if (name.find(k) != std::string_view::npos) return true;
  }
  for (const auto& r : regexes_) {
    if (!r.literal.empty() && name.find(r.literal) == std::string_view::npos) continue;
    if (std::regex_search(name.begin(), name.end(), r.re)) return true;
  }
  return false;
}

}  // namespace kestrune::engine::routing
