#include "FileOps/Leftovers/VolumeKey.h"

#include <nlohmann/json.hpp>

#include <ranges>

namespace zorvik::fileops {

VolumeKey VolumeKey::server(std::string source, std::string_view folder, std::optional<std::vector<std::string>> hostKeys) {
    if (folder.starts_with('/')) folder.remove_prefix(1);
    VolumeKey key;
    key.source = std::move(source);
    key.hostKeys = std::move(hostKeys);
    key.relativePath = std::string(folder);
    key.absolutePath = "/" + key.relativePath;
    return key;
}

VolumeKey VolumeKey::plain(std::string absolutePath) {
    VolumeKey key;
    key.relativePath = absolutePath;
    key.absolutePath = std::move(absolutePath);
    return key;
}

std::string VolumeKey::joined(std::string_view base, std::string_view name) {
    if (base.empty()) return std::string(name);
    std::string out(base);
    if (!base.ends_with('/')) out += '/';
    out += name;
    return out;
}

std::string VolumeKey::placed(std::string_view root, std::string_view relative) {
    if (relative.empty()) return std::string(root);
    if (root == "/") return "/" + std::string(relative);
    return std::string(root) + "/" + std::string(relative);
}

VolumeKey VolumeKey::appending(std::string_view name) const {
    VolumeKey key = *this;
    key.relativePath = joined(relativePath, name);
    key.absolutePath = joined(absolutePath, name);
    return key;
}

VolumeKey VolumeKey::appendingPath(std::string_view relative) const {
    VolumeKey key = *this;
    for (const auto piece : std::views::split(relative, '/'))
        if (!piece.empty()) key = key.appending(std::string_view(piece.begin(), piece.end()));
    return key;
}

VolumeKey VolumeKey::volumeRoot() const {
    if (!hasVolumeIdentity()) {
        VolumeKey key;
        key.absolutePath = "/";
        return key;
    }
    std::string root = absolutePath.size() > relativePath.size() ? absolutePath.substr(0, absolutePath.size() - relativePath.size())
                                                                  : std::string();
    while (root.size() > 1 && root.ends_with('/')) root.pop_back();
    if (root.empty()) root = "/";
    VolumeKey key = *this;
    key.relativePath.clear();
    key.absolutePath = std::move(root);
    return key;
}

VolumeKey VolumeKey::sibling(std::string_view relative) const {
    if (!hasVolumeIdentity()) return plain(std::string(relative));
    VolumeKey key = *this;
    key.absolutePath = placed(volumeRoot().absolutePath, relative);
    key.relativePath = std::string(relative);
    return key;
}

// MARK: Coding

nlohmann::json VolumeKey::encode() const {
    nlohmann::json j{{"absolutePath", absolutePath}, {"relativePath", relativePath}};
    if (hostKeys) j["hostKeys"] = *hostKeys;
    if (source) j["source"] = *source;
    if (uuid) j["uuid"] = *uuid;
    return j;
}

namespace {

// A text member: absent when missing or null, failed (none) when of another type.
bool optionalText(const nlohmann::json& j, const char* key, std::optional<std::string>& out) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool requiredText(const nlohmann::json& j, const char* key, std::string& out) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

std::optional<VolumeKey> VolumeKey::decode(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    VolumeKey key;
    if (!requiredText(json, "absolutePath", key.absolutePath) || !requiredText(json, "relativePath", key.relativePath))
        return std::nullopt;
    if (!optionalText(json, "source", key.source) || !optionalText(json, "uuid", key.uuid)) return std::nullopt;
    if (const auto it = json.find("hostKeys"); it != json.end() && !it->is_null()) {
        if (!it->is_array()) return std::nullopt;
        std::vector<std::string> keys;
        for (const auto& k : *it) {
            if (!k.is_string()) return std::nullopt;
            keys.push_back(k.get<std::string>());
        }
        key.hostKeys = std::move(keys);
    }
    return key;
}

}  // namespace zorvik::fileops
