#pragma once
// The store edition's one-time import from the direct edition: the key map file and the user
// grammar folder with the copying rules of LegacyImport, and a fixed list of settings and server
// keys from the direct edition's defaults store. Nothing the store edition has is overwritten.
// Nothing in the application calls it yet.

#include "AppShell/Settings/Import/LegacyImport.h"

#include <array>

namespace zorvik::appshell {

struct BrimvaleImportReport {
    bool ran = false;  // false when the import had run before and did nothing now
    LegacyImport::Outcome keymap = LegacyImport::Outcome::sourceMissing();
    LegacyImport::Outcome grammars = LegacyImport::Outcome::sourceMissing();
    std::vector<std::string> copiedKeys;  // in the order of the key lists
    std::vector<std::string> keptKeys;    // present in both; the store edition's value stayed
    std::int64_t skippedEntries = 0;
    bool sourceDomainFound = false;  // the direct edition's store held at least one value

    static BrimvaleImportReport notRun() { return {}; }
    // {"keymap", "grammars": words; "copied", "kept": key lists; "skipped"; "sourceDomain"}.
    platform::DefaultsDictionary dictionary() const;
    std::optional<commands::PresentedError> failureNotice() const;
    bool operator==(const BrimvaleImportReport&) const = default;
};

class BrimvaleImport {
public:
    static constexpr std::string_view directDomain = "quintaris.zorvik";
    static constexpr std::string_view doneKey = "brimvaleImportDone";
    static constexpr std::string_view reportKey = "brimvaleImportReport";

    static constexpr std::array<std::string_view, 23> settingsKeys = {
        "functionBarVisible", "toolbarVisible", "toolbarHiddenItems", "undoCaptures", "conflictPresets",
        "showsHiddenEntries", "showsExtensionColumn", "sizeInExactBytes", "showsTooltips", "tooltipDelay",
        "previewWrapsLines", "previewHighlightsSyntax", "previewShowsDelimitedAsTable", "terminalFontFamily",
        "terminalFontSize", "terminalLiveFollow", "terminalServerFollow", "terminalOptionAsMeta",
        "batchRenamePresets", "theme", "themeAccent", "remembersVisitedFolders", "ejectsZorvikMountsOnQuit",
    };
    // The settings left out; the import never reads this list.
    static constexpr std::array<std::string_view, 6> notImportedSettingsKeys = {
        "onboardingShown", "toolbarConfigurationImported", "searchAdvancedExpanded",
        "terminalDrawerVisible", "terminalDrawerHeight", "settingsPage",
    };
    static constexpr std::array<std::string_view, 3> serverKeys = {
        "connectionProfiles", "smbConnectionProfiles", "serverPlaces",
    };

    // With the production limits and file copy.
    static BrimvaleImportReport runOnce(const std::filesystem::path& source, std::string_view sourceDomain,
                                        const std::filesystem::path& destination, platform::UserDefaults& defaults);
    // `source`: the direct edition's folder; `destination`: the store edition's folder beside it;
    // `sourceDomain` is read from its store file (UserDefaults::domainFile under `env`).
    static BrimvaleImportReport runOnce(const std::filesystem::path& source, std::string_view sourceDomain,
                                        const std::filesystem::path& destination, platform::UserDefaults& defaults,
                                        const LegacyImport::Limits& limits, const LegacyImport::CopyFile& copyFile,
                                        const platform::EnvLookup& env = platform::systemEnvironment());

    // Why the two folders cannot be paired ("layout", "sameFolder"); none for siblings.
    static std::optional<std::string> layoutProblem(const std::filesystem::path& source,
                                                    const std::filesystem::path& destination);
};

}  // namespace zorvik::appshell
