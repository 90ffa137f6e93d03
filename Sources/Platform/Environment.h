#pragma once
// Reading the process environment through a replaceable function, so that tests can hand in their own.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::platform {

// The value of an environment variable, or none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// getenv; when HOME or USER is not set, the user's entry in the password database stands in.
const EnvLookup& systemEnvironment();

// The home folder of the process's real user from the password database (a 16384-byte buffer),
// whatever $HOME says; none when the lookup fails or the entry has none.
std::optional<std::string> realUserHome();

}  // namespace zorvik::platform
