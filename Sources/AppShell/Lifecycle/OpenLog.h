#pragma once
// The log of what reaches the running application from outside: URLs, lists and open requests.

#include "Platform/Log.h"

namespace zorvik::appshell {

inline const platform::Log openLog("quintaris.zorvik.app", "open");

}  // namespace zorvik::appshell
