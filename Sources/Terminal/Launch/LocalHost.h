#pragma once
// Whether a host name that a shell reports names this machine.

#include <optional>
#include <string>
#include <string_view>

namespace zorvik::terminal::LocalHost {

// The system's host name; invalid UTF-8 replaced, empty when the lookup fails.
std::string currentName();
// The part before the first ".", lower-cased.
std::string shortName(std::string_view name);
// An absent or empty host and "localhost" in any letter case match; otherwise the short names
// must agree, and nothing else matches while the local short name is empty.
bool matches(std::optional<std::string_view> host, std::string_view localName);
// The same against currentName(), looked up anew on every call.
bool matches(std::optional<std::string_view> host);

}  // namespace zorvik::terminal::LocalHost
