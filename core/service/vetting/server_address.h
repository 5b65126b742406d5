#pragma once

#include <string_view>

// How vetting tells server addresses apart. Exposed for tests.
namespace kestrune::service::detail {

// Dot-separated labels of ASCII letters, digits and hyphens, no label beginning or ending with a
// hyphen, one optional final dot, no length limits. Matches exactly what
// ^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*\.?$ matches.
bool isHostName(std::string_view text);

// An IPv4 address in dotted-decimal form or an IPv6 address in its text forms. An IPv6 zone
// ("fe80::1%eth0") is not admitted: a server beyond the local link has none, and a zone would
// name one of this machine's interfaces.
bool isIPLiteral(std::string_view text);

}  // namespace kestrune::service::detail
