#include "FileKitCore/Paths/FSPath.h"

#include "Platform/VolumeRoots.h"

#include "FileKitCore/HashCombine.h"
#include "FileKitCore/JSONFields.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace zorvik::filekitcore {

// MARK: Endpoint identifiers

std::string SFTPConnectionID::description() const { return "sftp-" + uuid.text().substr(0, 8); }

std::string ArchiveID::description() const { return "archive-" + uuid.text().substr(0, 8); }

nlohmann::json SFTPConnectionID::encode() const { return nlohmann::json{{"uuid", uuid.text()}}; }

std::expected<SFTPConnectionID, DecodingError> SFTPConnectionID::decode(const nlohmann::json& json) {
    namespace jf = json_fields;
    auto obj = jf::object(json, "");
    if (!obj) return std::unexpected(obj.error());
    auto text = jf::stringMember(json, "", "uuid");
    if (!text) return std::unexpected(text.error());
    auto u = Uuid::parse(*text);
    if (!u) return std::unexpected(DecodingError(DecodingError::Kind::dataCorrupted, "uuid", "not a UUID"));
    return SFTPConnectionID(*u);
}

// MARK: FSPath

FSPath::FSPath(FSEndpoint endpoint, std::vector<std::string> components, bool isAbsolute)
    : endpoint_(std::move(endpoint)), components_(std::move(components)), isAbsolute_(isAbsolute) {}

FSPath::FSPath(FSEndpoint endpoint, std::string_view posix) : endpoint_(std::move(endpoint)) {
    isAbsolute_ = !posix.empty() && posix.front() == '/';
    std::size_t start = 0;
    while (start <= posix.size()) {
        std::size_t slash = posix.find('/', start);
        if (slash == std::string_view::npos) slash = posix.size();
        if (slash > start) components_.emplace_back(posix.substr(start, slash - start));
        start = slash + 1;
    }
}

std::string FSPath::posix() const {
    std::size_t length = isAbsolute_ ? 1 : 0;
    for (const auto& c : components_) length += c.size() + 1;
    std::string out;
    out.reserve(length);
    if (isAbsolute_) out.push_back('/');
    for (std::size_t i = 0; i < components_.size(); ++i) {
        if (i > 0) out.push_back('/');
        out += components_[i];
    }
    return out;
}

std::optional<std::string> FSPath::localPOSIX() const {
    if (!isLocal()) return std::nullopt;
    return posix();
}

std::optional<std::string> FSPath::lastComponent() const {
    if (components_.empty()) return std::nullopt;
    return components_.back();
}

std::optional<FSPath> FSPath::parent() const {
    if (components_.empty()) return std::nullopt;
    return FSPath(endpoint_, std::vector<std::string>(components_.begin(), components_.end() - 1), isAbsolute_);
}

FSPath FSPath::appending(std::string name) const {
    std::vector<std::string> next;
    next.reserve(components_.size() + 1);
    next = components_;
    next.push_back(std::move(name));
    return FSPath(endpoint_, std::move(next), isAbsolute_);
}

namespace {

bool componentsSameBytes(const std::vector<std::string>& a, const std::vector<std::string>& b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!sameBytes(a[i], b[i])) return false;
    return true;
}

}  // namespace

bool FSPath::operator==(const FSPath& other) const { return sameSpelling(other); }

bool FSPath::isDescendant(const FSPath& other, bool orEqual) const {
    if (isAbsolute_ != other.isAbsolute_ || !(endpoint_ == other.endpoint_)) return false;
    const std::size_t n = other.components_.size();
    if (components_.size() == n) return orEqual && componentsSameBytes(components_, other.components_, n);
    if (components_.size() > n) return componentsSameBytes(components_, other.components_, n);
    return false;
}

bool FSPath::sameSpelling(const FSPath& other) const {
    return isAbsolute_ == other.isAbsolute_ && components_.size() == other.components_.size() &&
           endpoint_ == other.endpoint_ && componentsSameBytes(components_, other.components_, components_.size());
}

FSPath::SpellingKey FSPath::spellingKey() const {
    SpellingKey key{endpoint_, isAbsolute_, {}};
    std::size_t length = 0;
    for (const auto& c : components_) length += c.size() + 1;
    key.bytes.reserve(length);
    for (std::size_t i = 0; i < components_.size(); ++i) {
        if (i > 0) key.bytes.push_back(0x00);
        key.bytes.insert(key.bytes.end(), components_[i].begin(), components_[i].end());
    }
    return key;
}

std::optional<FSPath> FSPath::rebased(const FSPath& oldBase, const FSPath& newBase) const {
    const std::size_t n = oldBase.components_.size();
    if (isAbsolute_ != oldBase.isAbsolute_ || components_.size() < n || !(endpoint_ == oldBase.endpoint_))
        return std::nullopt;
    if (!componentsSameBytes(components_, oldBase.components_, n)) return std::nullopt;
    std::vector<std::string> next;
    next.reserve(newBase.components_.size() + components_.size() - n);
    next = newBase.components_;
    next.insert(next.end(), components_.begin() + static_cast<std::ptrdiff_t>(n), components_.end());
    return FSPath(newBase.endpoint_, std::move(next), newBase.isAbsolute_);
}

bool FSPath::isVolumeMountPoint(std::span<const FSPath> volumeRoots) const {
    if (!isLocal() || !isAbsolute_ || components_.empty()) return false;
    const std::size_t n = components_.size() - 1;
    return std::any_of(volumeRoots.begin(), volumeRoots.end(), [&](const FSPath& root) {
        return root.isLocal() && root.isAbsolute_ && root.components_.size() == n &&
               componentsSameBytes(components_, root.components_, n);
    });
}

bool FSPath::isVolumeMountPoint() const { return isVolumeMountPoint(standardVolumeRoots()); }

const std::vector<FSPath>& FSPath::standardVolumeRoots() {
    static const std::vector<FSPath> roots = [] {
        std::vector<FSPath> result;
        for (const auto& root : platform::volumeRoots()) result.push_back(FSPath::local(root.native()));
        return result;
    }();
    return roots;
}

}  // namespace zorvik::filekitcore

using namespace zorvik::filekitcore;

std::size_t std::hash<FSEndpoint>::operator()(const FSEndpoint& e) const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, static_cast<std::size_t>(e.kind()));
    if (auto* s = e.sftpID()) hashField(seed, s->uuid);
    if (auto* a = e.archiveID()) hashField(seed, a->uuid);
    return seed;
}

std::size_t std::hash<FSPath>::operator()(const FSPath& p) const noexcept {
    std::size_t seed = std::hash<FSEndpoint>{}(p.endpoint());
    hashCombine(seed, p.components().size());
    for (const auto& c : p.components()) hashCombine(seed, std::hash<std::string_view>{}(c));
    hashCombine(seed, p.isAbsolute() ? 1 : 0);
    return seed;
}

std::size_t std::hash<FSPath::SpellingKey>::operator()(const FSPath::SpellingKey& k) const noexcept {
    std::size_t seed = std::hash<FSEndpoint>{}(k.endpoint);
    hashCombine(seed, k.isAbsolute ? 1 : 0);
    hashCombine(seed, k.bytes.size());
    hashCombine(seed, std::hash<std::string_view>{}(
                          std::string_view(reinterpret_cast<const char*>(k.bytes.data()), k.bytes.size())));
    return seed;
}
