#include "Platform/LocalTimeZone.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace zorvik::platform {

bool pinLocalTimeZone() {
    if (std::getenv("TZ") != nullptr) return false;
    if (::setenv("TZ", ":/etc/localtime", 0) != 0) return false;
    ::tzset();
    return true;
}

std::optional<std::string> timeZoneNameOfTZFile() {
    const char* tz = std::getenv("TZ");
    if (tz == nullptr) return std::nullopt;
    std::string_view value(tz);
    if (value.starts_with(':')) value.remove_prefix(1);
    if (!value.starts_with('/')) return std::nullopt;
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(std::filesystem::path(value), error);
    const std::string path = error ? std::string(value) : resolved.string();
    constexpr std::string_view folder = "/zoneinfo/";
    const auto at = path.rfind(folder);
    if (at == std::string::npos) return std::nullopt;
    std::string name = path.substr(at + folder.size());
    // The two variants of the database beside the plain one hold the same zones.
    for (std::string_view variant : {"posix/", "right/"})
        if (name.starts_with(variant)) name.erase(0, variant.size());
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace zorvik::platform
