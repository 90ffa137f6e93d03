#pragma once
// The live open call of zvik: hand the URLs to the instance listening on the per-user socket, and
// start the application first when nobody listens.

#include "Platform/Environment.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::zvik {

inline constexpr std::chrono::milliseconds launchPollInterval{50};

// None when the instance accepted the URLs; else the reason, the system's text for the errno
// (EACCES for a refusal or a listener of another user, EPROTO for a missing reply). When nobody
// listens, <application()>/bin/zorvik is started detached (own session, standard streams on
// /dev/null, no arguments) and the socket is tried every 50 ms until it answers, or until the
// started program ends with a status other than 0. The runtime folder comes from `env`; the
// application inherits the process's own environment.
std::optional<std::string> openWithApplication(const std::vector<std::string>& urls,
                                               const std::function<std::string()>& application,
                                               const platform::EnvLookup& env = platform::systemEnvironment());

}  // namespace zorvik::zvik
