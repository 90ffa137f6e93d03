#include "Platform/LocalTimeZone.h"

#include <cstdlib>
#include <ctime>

namespace zorvik::platform {

bool pinLocalTimeZone() {
    if (std::getenv("TZ") != nullptr) return false;
    if (::setenv("TZ", ":/etc/localtime", 0) != 0) return false;
    ::tzset();
    return true;
}

}  // namespace zorvik::platform
