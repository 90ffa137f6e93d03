#include "Platform/InstanceSocket/InstanceFrame.h"

#include <nlohmann/json.hpp>

namespace zorvik::platform {

namespace {

constexpr std::string_view fileScheme = "file://";
constexpr char hexDigits[] = "0123456789ABCDEF";

bool keptInURL(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string fileURL(std::string_view absolutePath, bool isFolder) {
    std::string url(fileScheme);
    url.reserve(fileScheme.size() + absolutePath.size() + 1);
    for (const char ch : absolutePath) {
        const auto c = static_cast<unsigned char>(ch);
        if (keptInURL(c)) {
            url += ch;
        } else {
            url += '%';
            url += hexDigits[c >> 4];
            url += hexDigits[c & 0xF];
        }
    }
    if (isFolder && !url.ends_with('/')) url += '/';
    return url;
}

std::optional<std::string> pathOfFileURL(std::string_view url) {
    if (!url.starts_with(fileScheme)) return std::nullopt;
    url.remove_prefix(fileScheme.size());
    if (!url.starts_with('/')) return std::nullopt;
    std::string path;
    path.reserve(url.size());
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] != '%') {
            path += url[i];
            continue;
        }
        if (i + 2 >= url.size()) return std::nullopt;
        const int high = hexValue(url[i + 1]);
        const int low = hexValue(url[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return path;
}

std::optional<std::string> encodeInstanceRequest(const std::vector<std::string>& urls) {
    nlohmann::ordered_json request;
    request["v"] = instanceRequestVersion;
    request["urls"] = urls;
    // URLs made here are ASCII; anything else that is not UTF-8 becomes U+FFFD rather than failing.
    const std::string json = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (json.size() > maxInstanceRequestBytes) return std::nullopt;
    std::string frame;
    frame.reserve(4 + json.size());
    const auto n = static_cast<std::uint32_t>(json.size());
    frame += static_cast<char>(n >> 24);
    frame += static_cast<char>((n >> 16) & 0xFF);
    frame += static_cast<char>((n >> 8) & 0xFF);
    frame += static_cast<char>(n & 0xFF);
    frame += json;
    return frame;
}

std::optional<std::vector<std::string>> decodeInstanceRequest(std::string_view json) {
    if (json.size() > maxInstanceRequestBytes) return std::nullopt;
    const auto request = nlohmann::json::parse(json, nullptr, false);
    if (request.is_discarded() || !request.is_object()) return std::nullopt;
    const auto version = request.find("v");
    const auto urls = request.find("urls");
    if (version == request.end() || !version->is_number_integer() || version->get<int>() != instanceRequestVersion)
        return std::nullopt;
    if (urls == request.end() || !urls->is_array()) return std::nullopt;
    std::vector<std::string> result;
    result.reserve(urls->size());
    for (const auto& url : *urls) {
        if (!url.is_string()) return std::nullopt;
        result.push_back(url.get<std::string>());
    }
    return result;
}

}  // namespace zorvik::platform
