#pragma once
// The one-time import from the former edition: its key map file and user grammar folder are copied
// into the application's data folder and its saved SFTP profiles into the user defaults, never over
// anything that exists. Every copy is built under a temporary ".zorv-import-" name and moved into
// place with an exclusive rename; links are carried over only where they keep pointing at the same
// place without pointing into the former folder; the grammar tree is bounded. The run records its
// report and done flag in the user defaults and runs synchronously on the caller's thread.
//
// The copying machinery (importItem, Run, Limits, Outcome, kind) is shared with BrimvaleImport.

#include "Platform/DefaultsValue.h"
#include "Platform/Environment.h"

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace zorvik::commands {
struct PresentedError;
}
namespace zorvik::platform {
class UserDefaults;
}

namespace zorvik::appshell {

class LegacyImport {
public:
    static constexpr std::string_view legacyDomain = "quintaris.trevalund";
    static constexpr std::string_view doneKey = "legacyImportDone";
    static constexpr std::string_view reportKey = "legacyImportReport";
    // The internal entry prefix followed by "import-".
    static constexpr std::string_view tempPrefix = ".zorv-import-";

    struct Outcome {
        enum class Kind { failed, copied, targetExists, sourceMissing };
        Kind kind = Kind::sourceMissing;
        std::string reason;  // for `failed`

        static Outcome failed(std::string reason) { return {Kind::failed, std::move(reason)}; }
        static Outcome copied() { return {Kind::copied, {}}; }
        static Outcome targetExists() { return {Kind::targetExists, {}}; }
        static Outcome sourceMissing() { return {Kind::sourceMissing, {}}; }
        bool isFailed() const { return kind == Kind::failed; }
        // "copied", "targetExists", "sourceMissing" or "failed:<reason>".
        std::string word() const;
        bool operator==(const Outcome&) const = default;
    };

    struct Report {
        Outcome keymap;
        Outcome grammars;
        Outcome profiles;
        std::int64_t skippedEntries = 0;

        // {"keymap", "grammars", "profiles": words; "skipped": count}: the stored form.
        platform::DefaultsDictionary dictionary() const;
        // The German notice naming the parts that failed; none when nothing failed.
        std::optional<commands::PresentedError> failureNotice() const;
        bool operator==(const Report&) const = default;
    };

    // Where the former edition's saved profiles are read from: a preferences domain (its defaults
    // store file, see UserDefaults::domainFile) or a given defaults store file.
    struct ProfileSource {
        enum class Kind { preferencesDomain, storeFile };
        Kind kind = Kind::preferencesDomain;
        std::string domain;
        std::filesystem::path file;
        platform::EnvLookup env;

        static ProfileSource preferencesDomain(std::string domain,
                                               platform::EnvLookup env = platform::systemEnvironment());
        static ProfileSource storeFile(std::filesystem::path file);
    };

    // Bounds of a copied folder tree.
    struct Limits {
        std::int64_t maxEntries = 4096;       // names listed in all folders of the tree, skipped ones too
        std::int64_t maxBytes = 268435456;    // sum of the sizes of the regular files copied
        std::int64_t maxDepth = 32;           // depth of a folder below the copied one (itself: 0)
        bool operator==(const Limits&) const = default;
    };

    // What an lstat of a path found.
    struct EntryKind {
        enum class Kind { missing, file, directory, symbolicLink, other, unreadable };
        Kind kind = Kind::missing;
        int error = 0;  // for `unreadable`
        bool operator==(const EntryKind&) const = default;
    };

    // A bound of Limits was exceeded ("limit").
    struct TreeFailure {
        std::string reason;
        bool operator==(const TreeFailure&) const = default;
    };
    using TreeError = std::variant<TreeFailure, std::error_code>;

    // Copies one regular file to a path that does not exist yet.
    using CopyFile = std::function<std::expected<void, std::error_code>(const std::filesystem::path& from,
                                                                        const std::filesystem::path& to)>;
    // Runs with the temporary entry just before it is renamed to its target (a seam for tests).
    using BeforeExclusiveRename = std::function<void(const std::filesystem::path& temp)>;

    // One run's temporary names: only names handed out here may be deleted by the run.
    class Run {
    public:
        explicit Run(std::filesystem::path folder) : folder_(std::move(folder)) {}
        const std::filesystem::path& folder() const { return folder_; }
        const std::vector<std::filesystem::path>& temps() const { return temps_; }

        // Creates the folder (with its parents) and hands out a new temporary name in it; creates
        // nothing under that name.
        std::expected<std::filesystem::path, std::error_code> makeTemp();
        // Deletes a temporary entry of this run (after relaxing its permissions and flags); true
        // when nothing is left under the name.
        bool discardTemp(const std::filesystem::path& temp);
        // Clears immutable and append-only flags and gives the owner write access to the entry
        // and everything below it; links are left as they are and failures are passed over.
        static void makeRemovable(const std::filesystem::path& path);

    private:
        std::filesystem::path folder_;
        std::vector<std::filesystem::path> temps_;
    };

    struct ItemResult {
        Outcome outcome;
        std::int64_t skipped = 0;
        bool operator==(const ItemResult&) const = default;
    };

    // The production entry: the standard limits, the default file copy, no hook. None when the
    // import has run before.
    static std::optional<Report> runOnce(const std::filesystem::path& applicationSupport,
                                         const ProfileSource& legacyProfiles, platform::UserDefaults& defaults);
    static std::optional<Report> runOnce(const std::filesystem::path& applicationSupport,
                                         const ProfileSource& legacyProfiles, platform::UserDefaults& defaults,
                                         const Limits& limits, const CopyFile& copyFile,
                                         const BeforeExclusiveRename& beforeExclusiveRename);

    // Imports the file "keymap.json" or the folder "Grammatiken" from `from` into run.folder().
    static ItemResult importItem(std::string_view name, const std::filesystem::path& from, Run& run,
                                 const Limits& limits, const CopyFile& copyFile,
                                 const BeforeExclusiveRename& beforeExclusiveRename);

    static Outcome importProfiles(const ProfileSource& source, platform::UserDefaults& defaults);

    // Copies the folder `from` to the not yet existing `to`; answers the number of entries left out.
    // A failure leaves the partly built tree for the caller to discard.
    static std::expected<std::int64_t, TreeError> copyTree(const std::filesystem::path& from, mode_t mode,
                                                           const std::filesystem::path& to,
                                                           const std::filesystem::path& legacy,
                                                           std::string_view targetName, const Limits& limits,
                                                           const CopyFile& copyFile);

    // The bytes (cloned where the file system can), mode, times and extended attributes of a
    // regular file; anything else is refused without being read.
    static std::expected<void, std::error_code> defaultCopyFile(const std::filesystem::path& from,
                                                                const std::filesystem::path& to);

    // renameat2 with RENAME_NOREPLACE: 0, or the errno. Never replaces an existing target.
    static int exclusiveRename(const std::filesystem::path& temp, const std::filesystem::path& target);
    static EntryKind kind(const std::filesystem::path& path);

    static std::string errnoName(int code);
    // The errno name of an error carrying an errno, else "EIO".
    static std::string reason(const std::error_code& error);

    // `base` followed by the pieces of `path`, with "." and empty names dropped and ".." folded
    // (kept when nothing is left to remove).
    static std::vector<std::string> normalized(std::vector<std::string> base, std::string_view path);
    // For a link inside the copied grammar tree (`from`: its folder relative to the former folder):
    // whether it points into the former folder outside the tree.
    static bool pointsIntoTheOldFolderOutsideTheTree(std::string_view destination,
                                                     const std::vector<std::string>& from);
    // Whether a link at `from` (relative to the folder holding the former folder) resolves to the
    // former folder or into it, names compared without regard to case.
    static bool reachesTheOldFolder(std::string_view destination, const std::vector<std::string>& from,
                                    const std::filesystem::path& legacy);
};

}  // namespace zorvik::appshell
