#include "FileOps/Leftovers/LedgerLine.h"

#include "FileKitCore/HashCombine.h"
#include "FileKitCore/Text/DecodingError.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zorvik::fileops {

using filekitcore::EntryIdentity;
using filekitcore::Uuid;

// MARK: Lines

namespace {

nlohmann::json encodeHeader(const LedgerLine::JobHeader& header) {
    return nlohmann::json{{"folders", header.folders},
                          {"owner", header.owner.upperText()},
                          {"token", header.token},
                          {"volume", header.volume.encode()}};
}

// The names of a JSON array of texts; none when it is no array or holds anything else.
std::optional<std::vector<std::string>> decodeNames(const nlohmann::json& json) {
    if (!json.is_array()) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& name : json) {
        if (!name.is_string()) return std::nullopt;
        names.push_back(name.get<std::string>());
    }
    return names;
}

std::optional<LedgerLine::JobHeader> decodeHeader(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto folders = json.find("folders");
    const auto owner = json.find("owner");
    const auto token = json.find("token");
    const auto volume = json.find("volume");
    if (folders == json.end() || owner == json.end() || token == json.end() || volume == json.end()) return std::nullopt;
    if (!owner->is_string() || !token->is_string()) return std::nullopt;

    LedgerLine::JobHeader header;
    auto folderNames = decodeNames(*folders);
    if (!folderNames) return std::nullopt;
    header.folders = std::move(*folderNames);
    const auto uuid = Uuid::parse(owner->get_ref<const std::string&>());
    auto key = VolumeKey::decode(*volume);
    if (!uuid || !key) return std::nullopt;
    header.owner = *uuid;
    header.token = token->get<std::string>();
    header.volume = std::move(*key);
    return header;
}

nlohmann::json encodeReservation(const LedgerLine::Reservation& reservation) {
    return nlohmann::json{{"identity", reservation.identity.encode()}, {"location", reservation.location.encode()}};
}

std::optional<LedgerLine::Reservation> decodeReservation(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto identity = json.find("identity");
    const auto location = json.find("location");
    if (identity == json.end() || location == json.end()) return std::nullopt;
    auto id = EntryIdentity::decode(*identity);
    auto key = VolumeKey::decode(*location);
    if (!id || !key) return std::nullopt;
    return LedgerLine::Reservation{std::move(*key), *id};
}

// Decodes the member under `key` when it is there and not null; false when it fails to decode.
template <class T, class Decode>
bool decodeMember(const nlohmann::json& json, const char* key, std::optional<T>& out, Decode decode) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return true;
    out = decode(*it);
    return out.has_value();
}

}  // namespace

nlohmann::json LedgerLine::encode() const {
    nlohmann::json j = nlohmann::json::object();
    if (entry) j["entry"] = entry->encode();
    if (job) j["job"] = encodeHeader(*job);
    if (reservation) j["reservation"] = encodeReservation(*reservation);
    if (endedBackups) j["endedBackups"] = *endedBackups;
    return j;
}

std::optional<LedgerLine> LedgerLine::decode(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    LedgerLine line;
    if (!decodeMember(json, "entry", line.entry, LeftoverEntry::decode) || !decodeMember(json, "job", line.job, decodeHeader) ||
        !decodeMember(json, "reservation", line.reservation, decodeReservation) ||
        !decodeMember(json, "endedBackups", line.endedBackups, decodeNames))
        return std::nullopt;
    return line;
}

// MARK: File content

std::string tokenText(std::uint64_t token) { return fmt::format("{:016x}", token); }

namespace {

// The entry lines are written directly, with the bytes the general JSON writer gives them
// (compact, keys sorted, only quotes, backslashes and control bytes escaped): a group of
// renames writes thousands of them at a time.

// False when the text is not UTF-8.
bool appendText(std::string& out, std::string_view text) {
    if (!filekitcore::unicode::isValidUTF8(text)) return false;
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
    return true;
}

template <class Integer>
void appendNumber(std::string& out, Integer value) {
    const fmt::format_int digits(value);
    out.append(digits.data(), digits.size());
}

void appendTimestamp(std::string& out, const filekitcore::FileTimestamp& time) {
    out += "{\"nanoseconds\":";
    appendNumber(out, time.nanoseconds);
    out += ",\"seconds\":";
    appendNumber(out, time.seconds);
    out += '}';
}

void appendIdentity(std::string& out, const EntryIdentity& identity) {
    out += '{';
    if (identity.born) {
        out += "\"born\":";
        appendTimestamp(out, *identity.born);
        out += ',';
    }
    if (const auto* inode = identity.id.asInode()) {
        out += "\"id\":{\"inode\":{\"dev\":";
        appendNumber(out, inode->dev);
        out += ",\"ino\":";
        appendNumber(out, inode->ino);
        out += "}}";
    } else {
        out += "\"id\":{\"pathHash\":{\"_0\":";
        appendNumber(out, identity.id.asPathHash()->value);
        out += "}}";
    }
    out += ",\"modified\":";
    appendTimestamp(out, identity.modified);
    out += ",\"size\":";
    appendNumber(out, identity.size);
    out += '}';
}

bool appendVolumeKey(std::string& out, const VolumeKey& key) {
    out += "{\"absolutePath\":";
    if (!appendText(out, key.absolutePath)) return false;
    if (key.hostKeys) {
        out += ",\"hostKeys\":[";
        for (std::size_t i = 0; i < key.hostKeys->size(); ++i) {
            if (i > 0) out += ',';
            if (!appendText(out, (*key.hostKeys)[i])) return false;
        }
        out += ']';
    }
    out += ",\"relativePath\":";
    if (!appendText(out, key.relativePath)) return false;
    if (key.source) {
        out += ",\"source\":";
        if (!appendText(out, *key.source)) return false;
    }
    if (key.uuid) {
        out += ",\"uuid\":";
        if (!appendText(out, *key.uuid)) return false;
    }
    out += '}';
    return true;
}

// {"entry":{...}} followed by nothing; false when a text is not UTF-8.
bool appendEntryLine(std::string& out, const LeftoverEntry& entry) {
    out += "{\"entry\":{";
    if (entry.claimedAt) {
        out += "\"claimedAt\":";
        appendTimestamp(out, *entry.claimedAt);
        out += ',';
    }
    out += entry.discard ? "\"discard\":true" : "\"discard\":false";
    if (entry.identity) {
        out += ",\"identity\":";
        appendIdentity(out, *entry.identity);
    }
    out += ",\"kind\":";
    if (!appendText(out, storedText(entry.kind))) return false;
    out += ",\"location\":";
    if (!appendVolumeKey(out, entry.location)) return false;
    out += ",\"owner\":";
    if (!appendText(out, entry.owner.upperText())) return false;
    if (entry.referenceLocation) {
        out += ",\"referenceLocation\":";
        if (!appendVolumeKey(out, *entry.referenceLocation)) return false;
    }
    if (entry.referenceName) {
        out += ",\"referenceName\":";
        if (!appendText(out, *entry.referenceName)) return false;
    }
    out += "}}";
    return true;
}

}  // namespace

std::optional<std::string> encodeLedgerLines(std::span<const LedgerLine> lines) {
    std::string bytes;
    try {
        for (const auto& line : lines) {
            if (line.entry && !line.job && !line.reservation && !line.endedBackups) {
                if (!appendEntryLine(bytes, *line.entry)) return std::nullopt;  // a text that is not UTF-8
            } else {
                bytes += line.encode().dump();  // compact, keys sorted, "/" and non-ASCII written as they are
            }
            bytes += '\n';
        }
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not UTF-8
    }
    return bytes;
}

std::vector<LedgerLine> decodeLedgerLines(std::string_view content) {
    std::vector<LedgerLine> lines;
    while (!content.empty()) {
        const auto end = content.find('\n');
        const std::string_view piece = content.substr(0, end);
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        if (piece.empty()) continue;
        const auto json = nlohmann::json::parse(piece, nullptr, /*allow_exceptions=*/false);
        if (json.is_discarded()) continue;
        if (auto line = LedgerLine::decode(json)) lines.push_back(std::move(*line));
    }
    return lines;
}

// MARK: File names

std::string ledgerFileName(const Uuid& owner, const Uuid& unique, bool rewrite) {
    return owner.upperText() + "-" + unique.upperText() + std::string(rewrite ? kRewriteFileSuffix : kLedgerFileSuffix);
}

std::optional<LedgerFileName> parseLedgerFileName(std::string_view name) {
    const bool rewrite = name.ends_with(kRewriteFileSuffix);
    if (!rewrite && !name.ends_with(kLedgerFileSuffix)) return std::nullopt;
    if (name.size() < 38 || name[36] != '-') return std::nullopt;
    const auto owner = Uuid::parse(name.substr(0, 36));
    if (!owner) return std::nullopt;
    return LedgerFileName{*owner, rewrite};
}

}  // namespace zorvik::fileops

using zorvik::filekitcore::hashField;

std::size_t std::hash<zorvik::fileops::EntryRecord>::operator()(const zorvik::fileops::EntryRecord& record) const noexcept {
    return std::hash<std::string>{}(record.file.native());
}

std::size_t std::hash<zorvik::fileops::JobRecord>::operator()(const zorvik::fileops::JobRecord& record) const noexcept {
    std::size_t seed = std::hash<std::string>{}(record.file.native());
    hashField(seed, record.token);
    hashField(seed, record.volume);
    for (const auto& folder : record.folders) hashField(seed, folder);
    return seed;
}
