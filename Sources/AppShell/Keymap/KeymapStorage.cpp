#include "AppShell/Keymap/KeymapStorage.h"

#include "AppShell/Menu/MainMenu.h"
#include "Commands/Keymap/KeymapFile.h"
#include "Commands/Keymap/KeymapFileReader.h"
#include "FileKitCore/AppSupportFolder.h"
#include "FileKitCore/Text/DecodingError.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"
#include "Platform/Log.h"
#include "Platform/WholeFile.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace zorvik::appshell {

using commands::Keymap;
using commands::KeymapFile;
using commands::KeyChord;
using filekitcore::AnyError;
using filekitcore::DecodingError;

namespace {

const platform::Log& keymapLog() {
    static const platform::Log instance("quintaris.zorvik.app", "keymap");
    return instance;
}

// The default text form of a key map error: the case name with its payload.
std::string keymapErrorText(const commands::KeymapError& error) {
    switch (error.kind) {
    case commands::KeymapError::Kind::unsupportedVersion: return fmt::format("unsupportedVersion({})", error.version);
    case commands::KeymapError::Kind::badChord: return fmt::format("badChord(\"{}\")", error.text);
    case commands::KeymapError::Kind::notExpressible: return fmt::format("notExpressible(\"{}\")", error.text);
    }
    return error.describe();
}

std::string describeDecoding(const DecodingError& error) {
    switch (error.kind) {
    case DecodingError::Kind::typeMismatch:
        if (error.codingPath.empty()) return "Die Datei hat die falsche Form.";
        return "Das Feld „" + error.codingPath + "“ hat den falschen Typ.";
    case DecodingError::Kind::keyNotFound: return "Das Feld „" + error.codingPath + "“ fehlt.";
    case DecodingError::Kind::dataCorrupted: break;
    }
    return "Die Datei ist kein gültiges JSON.";
}

}  // namespace

std::string KeymapFileError::describe() const {
    const char* name = ::strerrorname_np(code);
    return fmt::format("POSIX error {} ({}): {}: {}", name ? name : "E?", code, std::strerror(code), path);
}

std::string KeymapSaveError::describe() const {
    auto landingText = [](const Landing& l) -> std::string {
        switch (l.kind) {
        case Landing::Kind::none: return "none";
        case Landing::Kind::trashedUnknownLocation: return "trashedUnknownLocation";
        case Landing::Kind::trashed: return fmt::format("trashed(\"{}\")", l.url.string());
        }
        return "none";
    };
    switch (kind) {
    case Kind::probeFailed: return fmt::format("probeFailed(\"{}\")", text);
    case Kind::danglingLink: return fmt::format("danglingLink(\"{}\")", text);
    case Kind::notWritable: return fmt::format("notWritable(\"{}\")", text);
    case Kind::writeFailed: return fmt::format("writeFailed(\"{}\")", text);
    case Kind::trashFailed: return fmt::format("trashFailed(\"{}\")", text);
    case Kind::placeFailed: return fmt::format("placeFailed({})", landingText(landing));
    case Kind::readBackFailed: return fmt::format("readBackFailed({} bytes, {})", written.size(), landingText(landing));
    }
    return "KeymapSaveError";
}

namespace {

// The file's bytes, or why they cannot be had; a missing file is ENOENT.
std::expected<std::string, KeymapFileError> readKeymapBytes(const std::filesystem::path& path) {
    platform::WholeFileLimits limits;
    limits.maxBytes = KeymapStorage::maxFileBytes;
    auto bytes = platform::readWholeRegularFile(path, limits);
    if (!bytes) {
        const auto& error = bytes.error();
        switch (error.kind) {
        case platform::WholeFileError::Kind::system: return std::unexpected(KeymapFileError(error.code, path.string()));
        case platform::WholeFileError::Kind::tooLarge: return std::unexpected(KeymapFileError(EFBIG, path.string()));
        case platform::WholeFileError::Kind::notRegularFile:
            return std::unexpected(KeymapFileError(error.isDirectory ? EISDIR : EINVAL, path.string()));
        }
    }
    if (!*bytes) return std::unexpected(KeymapFileError(ENOENT, path.string()));
    return std::move(**bytes);
}

bool entryExists(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// For every chord named more than once: its known commands, the one in force first.
std::unordered_map<KeyChord, std::vector<commands::CommandID>> candidates(
    const KeymapFile& file, const std::map<std::string, std::vector<std::string>>& duplicates, const Keymap& loaded) {
    std::unordered_map<KeyChord, std::vector<std::string>> texts;
    for (const auto& [chord, spellings] : file.ambiguousChords()) {
        auto& list = texts[chord];
        for (const auto& spelling : spellings)
            if (auto it = file.bindings.find(spelling); it != file.bindings.end()) list.push_back(it->second);
    }
    for (const auto& [key, values] : duplicates) {
        if (auto chord = KeyChord::parse(key)) {
            auto& list = texts[*chord];
            list.insert(list.end(), values.begin(), values.end());
        }
    }
    std::unordered_map<KeyChord, std::vector<commands::CommandID>> out;
    const auto& known = commands::CommandID::known();
    for (const auto& [chord, list] : texts) {
        std::set<std::string> set;
        for (const auto& text : list)
            if (known.contains(commands::CommandID(text))) set.insert(text);
        std::vector<commands::CommandID> ordered;
        const auto inForce = loaded.command(chord);
        if (inForce && set.erase(inForce->rawValue)) ordered.push_back(*inForce);
        for (const auto& text : set) ordered.emplace_back(text);
        out.emplace(chord, std::move(ordered));
    }
    return out;
}

}  // namespace

KeymapStorage::KeymapStorage(const Path& baseDirectory)
    : KeymapStorage(baseDirectory, Operations{&KeymapStorage::systemTrash, {}, {}, {}, {}}) {}

KeymapStorage::KeymapStorage(const Path& baseDirectory, Operations operations)
    : fileURL_(filekitcore::AppSupportFolder::url(baseDirectory) / "keymap.json"), ops_(std::move(operations)) {
    if (!ops_.trash) ops_.trash = &KeymapStorage::systemTrash;
    if (!ops_.place) {
        ops_.place = [made = ops_.placeholderMade](const Path& temporary, const Path& target,
                                                   ReplacePolicy policy) -> std::expected<void, AnyError> {
            if (policy == ReplacePolicy::replaceAfterTrash) return placeSettingAside(temporary, target, made);
            if (policy != ReplacePolicy::replaceKeepingMetadata) return renameIntoPlace(temporary, target, true, made);
            // In one step, the old file kept at the temporary name, so that the caller can
            // check that it is still the file it judged.
            if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return {};
            if (errno != EINVAL && errno != ENOSYS && errno != ENOENT)
                return std::unexpected(KeymapFileError(errno, target.string()));
            return renameIntoPlace(temporary, target, false);
        };
    }
    if (!ops_.beforePlace) ops_.beforePlace = [] {};
    if (!ops_.syncFile) {
        ops_.syncFile = [](const Path& file) -> std::expected<void, AnyError> {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return std::unexpected(KeymapFileError(errno, file.string()));
            const int rc = ::fsync(fd);
            const int error = errno;
            ::close(fd);
            if (rc != 0) return std::unexpected(KeymapFileError(error, file.string()));
            return {};
        };
    }
    if (!ops_.syncFolder) {
        ops_.syncFolder = [](const Path& folder) {
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) return;
            (void)::fsync(fd);
            ::close(fd);
        };
    }
}

void KeymapStorage::setLoadError(std::optional<std::string> text) {
    if (text == loadError_) return;
    loadError_ = std::move(text);
    changes_.notify(Property::loadError);
}

void KeymapStorage::setShadowedNotice(std::optional<std::string> text) {
    if (text == shadowedNotice_) return;
    shadowedNotice_ = std::move(text);
    changes_.notify(Property::shadowedNotice);
}

void KeymapStorage::setLastResetLanding(Landing landing) {
    if (landing == lastResetLanding_) return;
    lastResetLanding_ = std::move(landing);
    changes_.notify(Property::lastResetLanding);
}

void KeymapStorage::bumpRevision() {
    ++revision_;
    changes_.notify(Property::revision);
}

bool KeymapStorage::hasOverride() const { return entryExists(fileURL_); }

std::string KeymapStorage::describe(const AnyError& error) {
    if (const auto* decoding = error.as<DecodingError>()) return describeDecoding(*decoding);
    if (const auto* save = error.as<KeymapSaveError>()) {
        switch (save->kind) {
        case KeymapSaveError::Kind::writeFailed:
        case KeymapSaveError::Kind::trashFailed: return save->text;
        case KeymapSaveError::Kind::danglingLink: return "„keymap.json“ zeigt auf " + save->text + ", das es nicht gibt.";
        default: break;
        }
    }
    if (const auto* keymap = error.as<commands::KeymapError>()) return keymapErrorText(*keymap);
    return error.describe();
}

PathKind KeymapStorage::pathKind(const Path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    if (S_ISREG(st.st_mode)) return {PathKind::Kind::regularFile, {}, false};
    if (!S_ISLNK(st.st_mode)) return {PathKind::Kind::other, {}, S_ISDIR(st.st_mode)};
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0) return {PathKind::Kind::linkToExisting, {}, false};
    std::error_code ec;
    auto text = std::filesystem::read_symlink(path, ec);
    return {PathKind::Kind::danglingLink, ec ? path.string() : text.string(), false};
}

std::vector<std::string> KeymapStorage::unknownFields(std::string_view bytes) {
    // A byte order mark is no part of the text.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    std::vector<std::string> out;
    if (json.is_discarded() || !json.is_object()) return out;
    for (const auto& [key, value] : json.items()) {
        (void)value;
        if (key != "version" && key != "bindings") out.push_back(key);
    }
    std::sort(out.begin(), out.end());
    return out;
}

KeymapSnapshot KeymapStorage::readSnapshot(const Path& path) {
    const auto kind = pathKind(path);
    if (kind.kind == PathKind::Kind::absent) return {KeymapFingerprint::missing(), KeymapSnapshot::Missing{}, {}};
    if (kind.kind == PathKind::Kind::danglingLink)
        return {KeymapFingerprint::missing(),
                KeymapProblem::discarded(KeymapProblem::Reason::Kind::danglingLink, kind.linkTarget), {}};
    auto bytes = readKeymapBytes(path);
    if (!bytes)
        return {KeymapFingerprint::unreadable(),
                KeymapProblem::discarded(KeymapProblem::Reason::Kind::unreadable, describe(bytes.error())), {}};

    auto report = commands::KeymapFileReader::evaluate(*bytes, Keymap::builtInPreset());
    if (report.problem) {
        std::string text;
        if (const auto* decoding = std::get_if<DecodingError>(&*report.problem)) text = describe(*decoding);
        else if (const auto* keymap = std::get_if<commands::KeymapError>(&*report.problem)) text = describe(*keymap);
        else text = describe(KeymapFileError(std::get<commands::KeymapReadError>(*report.problem).code, path.string()));
        return {KeymapFingerprint::bytes(std::move(*bytes)),
                KeymapProblem::discarded(KeymapProblem::Reason::Kind::invalid, text), {}};
    }
    auto fields = unknownFields(*bytes);
    KeymapSnapshot snapshot{KeymapFingerprint::bytes({}), KeymapSnapshot::Missing{}, std::move(report.unknownLines)};
    if (!fields.empty() || !report.ambiguousChords.empty() || !report.duplicateKeys.empty()) {
        std::unordered_map<KeyChord, std::vector<commands::CommandID>> ambiguous;
        if (!report.ambiguousChords.empty() || !report.duplicateKeys.empty()) {
            if (auto file = KeymapFile::decode(std::string_view(*bytes)))
                ambiguous = candidates(*file, report.duplicateKeys, report.keymap);
        }
        snapshot.state = KeymapProblem{
            KeymapProblem::AppliedWithWarning{std::move(report.keymap), std::move(fields), std::move(ambiguous)}};
    } else {
        snapshot.state = std::move(report.keymap);
    }
    snapshot.fingerprint = KeymapFingerprint::bytes(std::move(*bytes));
    return snapshot;
}

Keymap KeymapStorage::load() {
    sweepLeftovers();
    setLoadError(std::nullopt);
    setShadowedNotice(std::nullopt);
    const auto& preset = Keymap::builtInPreset();
    if (!entryExists(fileURL_)) {
        bumpRevision();
        return preset;
    }
    auto unreadable = [&](const AnyError& error) {
        setLoadError(describe(error));
        keymapLog().error("Keymap-Datei nicht lesbar, Vorlage bleibt: {}", platform::Private(error.describe()));
        bumpRevision();
        return preset;
    };
    auto bytes = readKeymapBytes(fileURL_);
    if (!bytes) return unreadable(bytes.error());
    auto file = KeymapFile::decode(std::string_view(*bytes));
    if (!file) return unreadable(file.error());
    auto loaded = Keymap::load(*file, preset);
    if (!loaded) {
        setLoadError(describe(loaded.error()));
        keymapLog().error("Keymap-Datei nicht anwendbar, Vorlage bleibt: {}",
                          platform::Public(keymapErrorText(loaded.error())));
        bumpRevision();
        return preset;
    }
    noteShadowedChords(*file);
    bumpRevision();
    return std::move(loaded->keymap);
}

void KeymapStorage::noteShadowedChords(const KeymapFile& file) {
    const auto& reserved = MainMenu::reservedChords();
    std::vector<KeyChord> shadowed;
    for (const auto& [key, command] : file.bindings) {
        (void)command;
        if (auto chord = KeyChord::parse(key); chord && reserved.contains(*chord)) shadowed.push_back(*chord);
    }
    if (shadowed.empty()) return;
    std::stable_sort(shadowed.begin(), shadowed.end(),
                     [](const KeyChord& a, const KeyChord& b) { return a.text() < b.text(); });
    std::string joined;
    for (const auto& chord : shadowed) {
        if (!joined.empty()) joined += ", ";
        joined += paneui::KeyChordGlyphs::text(chord);
    }
    setShadowedNotice("Ohne Wirkung, das Menü hat Vorrang: " + joined);
    keymapLog().error("Keymap-Bindung ohne Wirkung, das Menue vergibt das Kuerzel fest: {}", platform::Public(joined));
}

}  // namespace zorvik::appshell
