#include "FileKitCore/Paths/EntryIdentity.h"

#include "FileKitCore/HashCombine.h"
#include "FileKitCore/JSONFields.h"

#include <array>

namespace zorvik::filekitcore {

namespace jf = json_fields;

// MARK: Policy

namespace {

struct PolicyRow {
    std::string_view name;
    VolumeIdentityPolicy policy;
};

// Any other name: unchanged.
constexpr std::array<PolicyRow, 6> policyRows{{
    {"apfs", VolumeIdentityPolicy::objectID},
    {"hfs", VolumeIdentityPolicy::objectID},
    {"ext4", VolumeIdentityPolicy::objectIDAndBirth},
    {"xfs", VolumeIdentityPolicy::objectIDAndBirth},
    {"btrfs", VolumeIdentityPolicy::objectIDAndBirth},
    {"f2fs", VolumeIdentityPolicy::objectIDAndBirth},
}};

}  // namespace

VolumeIdentityPolicy identityPolicyForFileSystem(std::string_view name) {
    for (const auto& row : policyRows)
        if (row.name == name) return row.policy;
    return VolumeIdentityPolicy::unchanged;
}

bool fallsBackToUnchanged(std::string_view name) {
    return identityPolicyForFileSystem(name) == VolumeIdentityPolicy::unchanged;
}

bool recognizes(VolumeIdentityPolicy policy, const EntryIdentity& identity, const FileItem& item) {
    switch (policy) {
    case VolumeIdentityPolicy::objectID:
        return item.id == identity.id;
    case VolumeIdentityPolicy::objectIDAndBirth:
        if (identity.size == 0) return item.logicalSize == 0 && item.modified == identity.modified;
        return identity.born.has_value() && item.id == identity.id && item.born.has_value() &&
               *item.born == *identity.born;
    case VolumeIdentityPolicy::unchanged:
        return item.id == identity.id && item.logicalSize == identity.size && item.modified == identity.modified;
    }
    return false;
}

// MARK: Matching

bool EntryIdentity::matches(const FileItem& item) const {
    return item.id == id && item.logicalSize == size && item.modified == modified;
}

bool EntryIdentity::matches(const FileItem& item, IdentityStrength strength) const {
    if (strength == IdentityStrength::sameObject) return item.id == id;
    return matches(item);
}

// MARK: Coding

nlohmann::json EntryIdentity::encode() const {
    nlohmann::json j{{"id", id.encode()}, {"size", size}, {"modified", modified.encode()}};
    if (born) j["born"] = born->encode();
    return j;
}

namespace {

// Prefixes the coding path of a nested value's error with the key it was found under.
DecodingError nested(DecodingError e, const std::string& key) {
    e.codingPath = jf::joinPath(key, e.codingPath);
    return e;
}

}  // namespace

std::expected<EntryIdentity, DecodingError> EntryIdentity::decode(const nlohmann::json& json) {
    auto obj = jf::object(json, "");
    if (!obj) return std::unexpected(obj.error());

    auto idJSON = jf::member(json, "", "id");
    if (!idJSON) return std::unexpected(idJSON.error());
    auto fileID = FileID::decode(**idJSON);
    if (!fileID) return std::unexpected(nested(fileID.error(), "id"));

    auto size = jf::integerMember<std::int64_t>(json, "", "size");
    if (!size) return std::unexpected(size.error());

    auto modifiedJSON = jf::member(json, "", "modified");
    if (!modifiedJSON) return std::unexpected(modifiedJSON.error());
    auto modified = FileTimestamp::decode(**modifiedJSON);
    if (!modified) return std::unexpected(nested(modified.error(), "modified"));

    std::optional<FileTimestamp> born;
    if (auto it = json.find("born"); it != json.end() && !it->is_null()) {
        auto b = FileTimestamp::decode(*it);
        if (!b) return std::unexpected(nested(b.error(), "born"));
        born = *b;
    }
    return EntryIdentity{*fileID, *size, *modified, born};
}

}  // namespace zorvik::filekitcore

using namespace zorvik::filekitcore;

std::size_t std::hash<EntryIdentity>::operator()(const EntryIdentity& identity) const noexcept {
    std::size_t seed = 0;
    hashField(seed, identity.id);
    hashField(seed, identity.size);
    hashField(seed, identity.modified);
    hashCombine(seed, identity.born ? std::hash<FileTimestamp>{}(*identity.born) : 0x5bd1e995);
    return seed;
}
