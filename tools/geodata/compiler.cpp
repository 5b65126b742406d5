/*
 * Turns text files of domains and address blocks into routing lists. The first site() call parses
 * all domain lists into sources_ and affiliated_; resolve() then expands includes recursively and
 * keeps finished lists in resolved_, and site() merges duplicates. ip() uses none of that state
 * and reads its files on each call. Errors travel up as values and gain the list or file name on
 * the way.
 */
#include "tools/geodata/compiler.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/common/quote.h"
#include "core/engine/routing/domain_matcher.h"
#include "core/engine/routing/ip_matcher.h"

namespace kestrune::geodata {
namespace {

using engine::routing::DomainKind;
using engine::routing::normalize_domain;

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Carriage returns count as blanks, so files with CRLF line ends parse the same. The views point
// into the text behind `line`, which must outlive them.
std::vector<std::string_view> tokens(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

Result<std::string> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return Error(p.string() + " can't be read");
  std::ostringstream s;
  s << in.rdbuf();
  return std::move(s).str();
}

bool has(const std::vector<std::string>& v, const std::string& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

bool valid_list_name(std::string_view name) {
  // "." and ".." consist of allowed characters, so they need their own check. The set below has no
  // slash and no upper-case letters: "cn" passes, "CN" and "a/b" don't.
  if (name.empty() || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
           c == '!' || c == '@';
  });
}

Result<Source> parse_source(std::string_view text) {
  Source src;
  std::size_t line_no = 0;
  std::size_t start = 0;
  // For "a\nb" start goes 0, 2, 4 and the loop ends. Text that ends in a newline gives one more,
  // empty line, which is skipped.
  while (start <= text.size()) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_no;
    // Without a '#', find() gives npos and substr() keeps the whole line. Blank and comment lines
    // have been counted by now, so line numbers in errors match the file.
    line = line.substr(0, line.find('#'));
    auto tok = tokens(line);
    if (tok.empty()) continue;
    auto fail = [&](const std::string& why) {
      return Error("line " + std::to_string(line_no) + ": " + why);
    };
    if (starts_with(tok[0], "include:")) {
      Include inc{std::string(tok[0].substr(8)), {}, {}};
      if (!valid_list_name(inc.list)) return fail(quote(tok[0]) + " doesn't name a list");
      for (std::size_t i = 1; i < tok.size(); ++i) {
        // "@-" has to be tested before "@", which it also starts with. "@-cn" excludes the
        // attribute cn, while "@!cn" requires one named "!cn".
        if (starts_with(tok[i], "@-") && tok[i].size() > 2) {
          inc.exclude.emplace_back(tok[i].substr(2));
        } else if (starts_with(tok[i], "@") && tok[i].size() > 1) {
          inc.require.emplace_back(tok[i].substr(1));
        } else {
          return fail(quote(tok[i]) + " isn't an attribute filter");
        }
      }
      src.includes.push_back(std::move(inc));
      continue;
    }
    GeoDomain d;
    std::string_view value = tok[0];
    if (starts_with(value, "domain:")) {
      d.kind = DomainKind::subdomain;
      value.remove_prefix(7);
    } else if (starts_with(value, "full:")) {
      d.kind = DomainKind::full;
      value.remove_prefix(5);
    } else if (starts_with(value, "keyword:")) {
      d.kind = DomainKind::substring;
      value.remove_prefix(8);
    } else if (starts_with(value, "regexp:")) {
      d.kind = DomainKind::regex;
      value.remove_prefix(7);
    } else if (value.find(':') != std::string_view::npos) {
      // The known prefixes were handled above, so a colon here means an unknown kind; it is
      // refused instead of being read as part of a domain.
      return fail(quote(value) + " has an unknown kind");
    } else {
      d.kind = DomainKind::subdomain;
    }
    if (value.empty()) return fail("an empty value");
    if (d.kind == DomainKind::regex) {
      // Compiled only as a check, so that a bad expression is reported with its line. The text
      // itself is stored without normalizing.
      if (auto re = engine::routing::compile_domain_regex(value); !re)
        return fail(re.error().text());
      d.value = std::string(value);
    } else {
      d.value = normalize_domain(value);
    }
    std::vector<std::string> affiliations;
    for (std::size_t i = 1; i < tok.size(); ++i) {
      if (starts_with(tok[i], "@") && tok[i].size() > 1) {
        d.attributes.emplace_back(tok[i].substr(1));
      } else if (starts_with(tok[i], "&") && tok[i].size() > 1 &&
                 valid_list_name(tok[i].substr(1))) {
        affiliations.emplace_back(tok[i].substr(1));
      } else {
        return fail(quote(tok[i]) + " isn't an attribute or an affiliation");
      }
    }
    // unique() drops only neighbouring duplicates, hence the sort.
    std::sort(d.attributes.begin(), d.attributes.end());
    d.attributes.erase(std::unique(d.attributes.begin(), d.attributes.end()), d.attributes.end());
    // The copies must be taken before d is moved away on the next line.
    for (const auto& a : affiliations) src.affiliations[a].push_back(d);
    src.domains.push_back(std::move(d));
  }
  return src;
}

// All files are read up front because an entry for a list may stand, as an affiliation, in any
// other file. One bad file therefore fails the load even when the wanted list doesn't use it.
Result<void> Compiler::load_sources() {
  if (loaded_) return ok();
  const auto dir = data_ / "domain-lists" / "data";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().filename().string();
    auto text = read_file(entry.path());
    if (!text) return text.error();
    auto src = parse_source(*text);
    if (!src) return Error::wrap("list " + name + ": ", src.error());
    for (auto& [target, domains] : src->affiliations) {
      auto& into = affiliated_[target];
      into.insert(into.end(), domains.begin(), domains.end());
    }
    sources_[name] = std::move(*src);
  }
  if (ec) return Error(dir.string() + ": " + ec.message());
  loaded_ = true;
  return ok();
}

// Expands depth first. `visiting` holds the names on the current include path, so a list reached
// by two separate paths is fine and one reached from itself is an error. After an error the names
// stay in the set, so each top-level call needs a new one.
Result<std::vector<GeoDomain>> Compiler::resolve(const std::string& name,
                                                 std::set<std::string>& visiting) {
  if (auto it = resolved_.find(name); it != resolved_.end()) return it->second;
  auto src = sources_.find(name);
  auto aff = affiliated_.find(name);
  // A list may exist through affiliations alone, without a file, so it is missing only when both
  // maps lack it.
  if (src == sources_.end() && aff == affiliated_.end()) {
    return Error("list " + quote(name) + " doesn't exist");
  }
  if (!visiting.insert(name).second) return Error("list " + quote(name) + " includes itself");
  std::vector<GeoDomain> out;
  if (src != sources_.end()) {
    out = src->second.domains;
    for (const auto& inc : src->second.includes) {
      auto sub = resolve(inc.list, visiting);
      if (!sub) return Error::wrap("list " + name + ": ", sub.error());
      for (const auto& d : *sub) {
        // The filters see the included list fully expanded, so they also apply to what it includes
        // in turn. For "@ads @-cn" an entry with ads stays and one with ads and cn is dropped.
        // Empty filters keep everything.
        bool keep = std::all_of(inc.require.begin(), inc.require.end(),
                                [&](const std::string& a) { return has(d.attributes, a); }) &&
                    std::none_of(inc.exclude.begin(), inc.exclude.end(),
                                 [&](const std::string& a) { return has(d.attributes, a); });
        if (keep) out.push_back(d);
      }
    }
  }
  // Affiliated entries skip this list's include filters, but a list that includes this one does
  // filter them.
  if (aff != affiliated_.end()) out.insert(out.end(), aff->second.begin(), aff->second.end());
  visiting.erase(name);
  resolved_[name] = out;
  return out;
}

Result<engine::routing::GeoSite> Compiler::site(const std::string& name) {
  if (!valid_list_name(name)) return Error(quote(name) + " isn't a list name");
  if (auto r = load_sources(); !r) return r.error();
  std::set<std::string> visiting;
  auto domains = resolve(name, visiting);
  if (!domains) return domains.error();
  // One entry per (kind, value), carrying the attributes of all its occurrences.
  std::map<std::pair<DomainKind, std::string>, std::vector<std::string>> merged;
  for (auto& d : *domains) {
    auto& attrs = merged[{d.kind, d.value}];
    attrs.insert(attrs.end(), d.attributes.begin(), d.attributes.end());
  }
  engine::routing::GeoSite site{engine::routing::upper_code(name), {}};
  site.domains.reserve(merged.size());
  // The map iterates in key order, kind first and then value, so the result doesn't depend on the
  // order in which the directory was read.
  for (auto& [key, attrs] : merged) {
    std::sort(attrs.begin(), attrs.end());
    attrs.erase(std::unique(attrs.begin(), attrs.end()), attrs.end());
    site.domains.push_back(GeoDomain{key.first, key.second, std::move(attrs)});
  }
  return site;
}

Result<engine::routing::GeoIp> Compiler::ip(const std::string& code) {
  if (!valid_list_name(code)) return Error(quote(code) + " isn't a list name");
  engine::routing::GeoIp out{engine::routing::upper_code(code), {}, false};
  auto add = [&](std::string_view text) -> Result<void> {
    auto cidr = engine::routing::parse_cidr(text);
    if (!cidr) return cidr.error();
    // The address is stored as raw bytes in network order, 4 for IPv4 and 16 for IPv6, so the
    // length tells the family.
    std::string bytes;
    if (cidr->address.is_v4()) {
      auto b = cidr->address.to_v4().to_bytes();
      bytes.assign(b.begin(), b.end());
    } else {
      auto b = cidr->address.to_v6().to_bytes();
      bytes.assign(b.begin(), b.end());
    }
    out.cidrs.push_back({std::move(bytes), cidr->prefix});
    return ok();
  };
  if (code == "private") {
    for (auto block : private_blocks()) {
      if (auto r = add(block); !r) return r.error();
    }
    return out;
  }
  bool any = false;
  for (const char* family : {"ipv4", "ipv6"}) {
    auto path = data_ / "country-ip-blocks" / family / (code + ".cidr");
    // A country may have a file for one family only; the call fails when both are absent.
    if (!std::filesystem::exists(path)) continue;
    any = true;
    auto text = read_file(path);
    if (!text) return text.error();
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
      line = line.substr(0, line.find('#'));
      auto tok = tokens(line);
      if (tok.empty()) continue;
      // Only the first token is read as a block; other text on the line is ignored.
      if (auto r = add(tok[0]); !r) return Error::wrap(path.filename().string() + ": ", r.error());
    }
  }
  if (!any) return Error("no address blocks for " + quote(code));
  return out;
}

}  // namespace kestrune::geodata
