#pragma once
// The one owner of the user's key map file "keymap.json": reads it over the built-in preset
// (with a German reason for whatever is wrong with it), takes snapshots for the key map editor,
// saves crash-safely, creates an empty file on request and resets to the preset by moving the
// file to the Trash. A save never overwrites a file that changed since the caller read it unless
// told to, and never destroys a file this storage did not write: such a file goes to the Trash.
//
// Main thread only; every call reads the disk afresh and holds no file open between calls.

#include "Commands/Keymap/Keymap.h"
#include "FileKitCore/AnyError.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace zorvik::appshell {

// Where an old key map file went.
struct Landing {
    enum class Kind : std::uint8_t { none, trashed, trashedUnknownLocation };
    Kind kind = Kind::none;
    std::filesystem::path url;  // for `trashed`: where the file now lies in the Trash

    static Landing none() { return {}; }
    static Landing trashed(std::filesystem::path at) { return {Kind::trashed, std::move(at)}; }
    static Landing trashedUnknownLocation() { return {Kind::trashedUnknownLocation, {}}; }
    // What a move to the Trash answered: its location, or none when the system did not say.
    static Landing fromTrashResult(const std::optional<std::filesystem::path>& result) {
        return result ? trashed(*result) : trashedUnknownLocation();
    }
    bool operator==(const Landing&) const = default;
};

// How a new file takes the place of the old one.
enum class ReplacePolicy : std::uint8_t {
    createExclusive,         // nothing is there; nothing may be replaced
    replaceKeepingMetadata,  // our own canonical file: replaced in one step, its metadata kept
    replaceAfterTrash,       // a foreign file: set aside as the new file takes its place, then to the Trash
};

// What was on disk when a snapshot was taken.
struct KeymapFingerprint {
    enum class Kind : std::uint8_t { bytes, missing, unreadable };
    Kind kind = Kind::missing;
    std::string data;  // the file's exact bytes, for `bytes`

    static KeymapFingerprint bytes(std::string b) { return {Kind::bytes, std::move(b)}; }
    static KeymapFingerprint missing() { return {Kind::missing, {}}; }
    static KeymapFingerprint unreadable() { return {Kind::unreadable, {}}; }
    bool operator==(const KeymapFingerprint&) const = default;
};

// Why a key map file cannot be applied; the preset applies instead.
struct KeymapDiscardReason {
    enum class Kind : std::uint8_t { danglingLink, unreadable, invalid };
    Kind kind = Kind::invalid;
    std::string text;  // the link's target, or the German text of the error
    bool operator==(const KeymapDiscardReason&) const = default;
};

// What is wrong with the file.
struct KeymapProblem {
    using Reason = KeymapDiscardReason;
    struct Discarded {
        Reason reason;
        bool operator==(const Discarded&) const = default;
    };
    // The file applies, but has top-level members besides "version" and "bindings", or names a
    // chord more than once (for each such chord its known commands, the one in force first).
    struct AppliedWithWarning {
        commands::Keymap loaded;
        std::vector<std::string> unknownFields;
        std::unordered_map<commands::KeyChord, std::vector<commands::CommandID>> ambiguous;
        bool operator==(const AppliedWithWarning&) const = default;
    };

    std::variant<Discarded, AppliedWithWarning> value;

    static KeymapProblem discarded(Reason::Kind kind, std::string text);
    const Discarded* asDiscarded() const { return std::get_if<Discarded>(&value); }
    const AppliedWithWarning* asWarning() const { return std::get_if<AppliedWithWarning>(&value); }
    bool operator==(const KeymapProblem&) const = default;
};

inline KeymapProblem KeymapProblem::discarded(Reason::Kind kind, std::string text) {
    return {Discarded{Reason{kind, std::move(text)}}};
}

// The state of the key map file as the editor and the settings window see it.
struct KeymapSnapshot {
    struct Missing {
        bool operator==(const Missing&) const = default;
    };
    // valid (the effective key map) | a problem | no file.
    using State = std::variant<commands::Keymap, KeymapProblem, Missing>;

    KeymapFingerprint fingerprint;
    State state = Missing{};
    // Bindings naming commands this version does not know, in load order; empty unless applied.
    std::vector<commands::RawKeymapLine> unknownLines;

    const commands::Keymap* valid() const { return std::get_if<commands::Keymap>(&state); }
    const KeymapProblem* problem() const { return std::get_if<KeymapProblem>(&state); }
    bool isMissing() const { return std::holds_alternative<Missing>(state); }
    bool operator==(const KeymapSnapshot&) const = default;
};

// A failure of the system on a path of the key map file: the errno and the path.
struct KeymapFileError final : filekitcore::ErrorOf<KeymapFileError> {
    int code = 0;
    std::string path;
    KeymapFileError(int c, std::string p) : code(c), path(std::move(p)) {}
    std::optional<std::int32_t> errnoValue() const override { return code; }
    // "POSIX error EISDIR (21): Is a directory: /path"
    std::string describe() const override;
    bool operator==(const KeymapFileError&) const = default;
};

// Every failure of a save.
struct KeymapSaveError final : filekitcore::ErrorOf<KeymapSaveError> {
    enum class Kind : std::uint8_t {
        probeFailed,     // `text`: a chord text, a binding key or an error text; nothing touched
        danglingLink,    // `text`: the link's target text
        notWritable,     // `text`: the path of the file that was to be replaced in place
        writeFailed,     // `text`: the German error text
        trashFailed,     // `text`: the German error text
        placeFailed,     // `landing`: where the old file is now (none: back in its place)
        readBackFailed,  // `written`, `landing`: the new file is in place but does not read back
    };
    Kind kind = Kind::writeFailed;
    std::string text;
    Landing landing;
    std::string written;

    static KeymapSaveError make(Kind k, std::string t) { return KeymapSaveError(k, std::move(t), {}, {}); }
    static KeymapSaveError placeFailed(Landing l) { return KeymapSaveError(Kind::placeFailed, {}, std::move(l), {}); }
    static KeymapSaveError readBackFailed(std::string bytes, Landing l) {
        return KeymapSaveError(Kind::readBackFailed, {}, std::move(l), std::move(bytes));
    }
    // The case name with its payload: `probeFailed("cmd+q")`.
    std::string describe() const override;
    bool operator==(const KeymapSaveError&) const = default;

private:
    KeymapSaveError(Kind k, std::string t, Landing l, std::string w)
        : kind(k), text(std::move(t)), landing(std::move(l)), written(std::move(w)) {}
};

// The exclusive placing found an entry at the target (or, replacing in place, a file other than
// the one judged); `landing` is where the old file went before that.
struct ReplaceConflict final : filekitcore::ErrorOf<ReplaceConflict> {
    Landing landing;
    explicit ReplaceConflict(Landing l) : landing(std::move(l)) {}
    std::string describe() const override { return "ReplaceConflict"; }
    bool operator==(const ReplaceConflict&) const = default;
};

// The storage's own classification of a path.
struct PathKind {
    enum class Kind : std::uint8_t { absent, regularFile, linkToExisting, danglingLink, other };
    Kind kind = Kind::absent;
    std::string linkTarget;    // for `danglingLink`
    bool isDirectory = false;  // for `other`
    bool operator==(const PathKind&) const = default;
};

class KeymapStorage {
public:
    using Path = std::filesystem::path;
    // Moves the entry at the first path to the Trash, which records it as the second path (the
    // same path, or the name the entry had before it was set aside in the same folder); where it
    // landed, none when the system does not say.
    using TrashFn = std::function<std::expected<std::optional<Path>, filekitcore::AnyError>(const Path& entry,
                                                                                            const Path& recordedAs)>;
    // Moves a finished temporary file onto the target.
    using PlaceFn = std::function<std::expected<void, filekitcore::AnyError>(const Path& temporary, const Path& target,
                                                                             ReplacePolicy policy)>;
    using SyncFileFn = std::function<std::expected<void, filekitcore::AnyError>(const Path&)>;
    using SyncFolderFn = std::function<void(const Path&)>;

    struct Operations {
        TrashFn trash = {};                      // required
        PlaceFn place = {};                      // default: renameIntoPlace
        std::function<void()> beforePlace = {};  // default: nothing
        SyncFileFn syncFile = {};                // default: fsyncFile
        SyncFolderFn syncFolder = {};            // default: fsync of the folder, failures ignored
        // Told when the default placing, where the volume has neither exclusive rename nor hard
        // links, has claimed the name with an empty file and the new one is about to replace it.
        std::function<void()> placeholderMade = {};
    };

    // The observable properties, as their observers are told of a change.
    enum class Property : std::uint8_t { loadError, shadowedNotice, revision, lastResetLanding };

    struct SaveOutcome {
        struct Saved {
            std::string bytes;  // exactly what is now in the file
            Landing landing;
            bool operator==(const Saved&) const = default;
        };
        struct ChangedExternally {
            KeymapSnapshot snapshot;  // what is there now
            Landing landing;
            bool operator==(const ChangedExternally&) const = default;
        };
        std::variant<Saved, ChangedExternally> value;
        const Saved* saved() const { return std::get_if<Saved>(&value); }
        const ChangedExternally* changedExternally() const { return std::get_if<ChangedExternally>(&value); }
        bool operator==(const SaveOutcome&) const = default;
    };

    // `baseDirectory` is the user's data folder; the file is keymap.json in the application's
    // folder inside it. Touches nothing on disk.
    explicit KeymapStorage(const Path& baseDirectory);
    KeymapStorage(const Path& baseDirectory, Operations operations);
    KeymapStorage(const KeymapStorage&) = delete;
    KeymapStorage& operator=(const KeymapStorage&) = delete;

    const Path& fileURL() const { return fileURL_; }
    const std::optional<std::string>& loadError() const { return loadError_; }
    const std::optional<std::string>& shadowedNotice() const { return shadowedNotice_; }
    std::int64_t revision() const { return revision_; }
    const Landing& lastResetLanding() const { return lastResetLanding_; }
    void setLoadError(std::optional<std::string> text);
    void setShadowedNotice(std::optional<std::string> text);
    void setLastResetLanding(Landing landing);
    // Something is at the file's path, following links (a dangling link counts as nothing).
    bool hasOverride() const;
    // Told of every real change of a property; every increment of the revision is one.
    filekitcore::Observable<Property>& changes() { return changes_; }

    // The effective key map; never fails: on any problem the preset, with the reason in
    // loadError() and the log.
    commands::Keymap load();
    KeymapSnapshot readSnapshot() const { return readSnapshot(fileURL_); }

    // Saves `keymap`, unless the file no longer matches `expected` and `replaceForeign` is false.
    std::expected<SaveOutcome, KeymapSaveError> save(const commands::Keymap& keymap, const KeymapFingerprint& expected,
                                                     bool replaceForeign);
    // Creates the file without bindings when nothing is there; a concurrent creation is success.
    std::expected<void, filekitcore::AnyError> ensureFileExists();
    // Moves the file to the Trash so that the preset applies; the Trash's error as it is.
    std::expected<Landing, filekitcore::AnyError> reset();

    // The German user text of an error met while loading or saving the file.
    static std::string describe(const filekitcore::AnyError& error);

    // The default move to the Trash: the freedesktop.org home or volume trash.
    static std::expected<std::optional<Path>, filekitcore::AnyError> systemTrash(const Path& path, const Path& recordedAs);

    // Shared with the save; public for the tests.
    static PathKind pathKind(const Path& path);
    static KeymapSnapshot readSnapshot(const Path& path);
    static std::vector<std::string> unknownFields(std::string_view bytes);
    static std::string canonicalBytes(const commands::KeymapFile& file);
    static bool isCanonical(std::string_view bytes);
    static commands::KeymapFile carrying(commands::KeymapFile file, const std::vector<commands::RawKeymapLine>& lines);
    // Exclusively: by exclusive rename, else by a hard link, else (neither on the volume) by an
    // empty file made exclusively that the temporary then replaces (`placeholderMade` told between).
    static std::expected<void, filekitcore::AnyError> renameIntoPlace(const Path& temporary, const Path& target,
                                                                      bool exclusive,
                                                                      const std::function<void()>& placeholderMade = {});
    // The default placing of a new file over a foreign one: the new file from `temporary` takes
    // the name while the old one waits at asideURL(temporary).
    static std::expected<void, filekitcore::AnyError> placeSettingAside(const Path& temporary, const Path& target,
                                                                        const std::function<void()>& placeholderMade = {});
    // Where a foreign file waits while the new one written to `temporary` takes its place, until it
    // goes to the Trash: "." + name + "." + the temporary's UUID + ".old".
    static Path asideURL(const Path& temporary);
    // Files larger than this are not read (EFBIG).
    static constexpr std::uint64_t maxFileBytes = 4u << 20;

private:
    void bumpRevision();
    // Finishes what a killed save left beside the file: an empty file that claimed the name takes
    // the newest temporary of the new text, an old file set aside goes to the Trash (or back into
    // place when no file is there), a temporary of the new text last written over a minute ago is
    // removed. Only names as the save makes them, only regular files.
    void sweepLeftovers();
    void noteShadowedChords(const commands::KeymapFile& file);
    std::expected<Landing, filekitcore::AnyError> replace(const Path& target, const Path& temporary, ReplacePolicy policy,
                                                          const std::optional<std::string>& judgedBytes);

    Path fileURL_;
    std::optional<std::string> loadError_;
    std::optional<std::string> shadowedNotice_;
    std::int64_t revision_ = 0;
    Operations ops_;
    Landing lastResetLanding_;
    filekitcore::Observable<Property> changes_;
};

}  // namespace zorvik::appshell
