#include "AppShell/Settings/Import/BrimvaleImport.h"

#include "AppShell/Settings/Import/ImportNotice.h"
#include "Commands/DialogRequests.h"
#include "Commands/Localization.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

namespace zorvik::appshell {

namespace fs = std::filesystem;

namespace {

const platform::Log& brimvaleLog() {
    static const platform::Log log("quintaris.zorvik.app", "brimvale-import");
    return log;
}

std::vector<std::string> folderComponents(const fs::path& path) {
    std::vector<std::string> out;
    for (const auto& part : path.lexically_normal()) {
        if (!part.empty()) out.push_back(part.string());
    }
    return out;
}

platform::DefaultsArray texts(const std::vector<std::string>& keys) {
    platform::DefaultsArray out;
    for (const auto& key : keys) out.emplace_back(key);
    return out;
}

// The direct edition's values; empty when its store cannot be read.
platform::DefaultsDictionary readDomain(std::string_view domain, const platform::EnvLookup& env) {
    auto file = platform::UserDefaults::domainFile(domain, env);
    if (!file) {
        brimvaleLog().error("brimvale import: no store for the direct edition: {}",
                          platform::Private(file.error().describe()));
        return {};
    }
    auto contents = platform::UserDefaults::readContents(*file);
    if (!contents) {
        brimvaleLog().error("brimvale import: direct edition's store unreadable: {}",
                          platform::Private(contents.error().describe()));
        return {};
    }
    return std::move(*contents);
}

}  // namespace

platform::DefaultsDictionary BrimvaleImportReport::dictionary() const {
    return {
        {"keymap", keymap.word()},       {"grammars", grammars.word()},   {"copied", texts(copiedKeys)},
        {"kept", texts(keptKeys)},       {"skipped", skippedEntries},     {"sourceDomain", sourceDomainFound},
    };
}

std::optional<commands::PresentedError> BrimvaleImportReport::failureNotice() const {
    using commands::localized;
    using commands::LocalizationValue;
    std::vector<std::string> names;
    if (keymap.isFailed()) names.push_back(localized("Tastenbelegung"));
    if (grammars.isFailed()) names.push_back(localized("eigene Grammatiken"));
    if (names.empty()) return std::nullopt;
    commands::PresentedError notice;
    notice.title = localized("Die Übernahme aus der direkten Zorvik-Fassung ist nicht ganz gelungen.");
    notice.hint = localized(LocalizationValue(
        "Nicht übernommen: %@. Zorvik versucht es nicht noch einmal. Kopieren Sie sie bei Bedarf von Hand; "
        "die Hilfe (%@, Abschnitt Brimvale-Fassung) sagt, wie.",
        {importnotice::andList(names), localized("Erste Schritte")}));
    return notice;
}

std::optional<std::string> BrimvaleImport::layoutProblem(const fs::path& source, const fs::path& destination) {
    const auto from = folderComponents(source);
    const auto to = folderComponents(destination);
    if (from.size() != to.size() || from.size() <= 1) return "layout";
    if (filekitcore::unicode::caseFolded(from.back()) == filekitcore::unicode::caseFolded(to.back())) return "sameFolder";
    if (std::equal(from.begin(), from.end() - 1, to.begin())) return std::nullopt;
    return "layout";
}

BrimvaleImportReport BrimvaleImport::runOnce(const fs::path& source, std::string_view sourceDomain,
                                             const fs::path& destination, platform::UserDefaults& defaults) {
    return runOnce(source, sourceDomain, destination, defaults, LegacyImport::Limits{},
                   &LegacyImport::defaultCopyFile);
}

BrimvaleImportReport BrimvaleImport::runOnce(const fs::path& source, std::string_view sourceDomain,
                                             const fs::path& destination, platform::UserDefaults& defaults,
                                             const LegacyImport::Limits& limits,
                                             const LegacyImport::CopyFile& copyFile, const platform::EnvLookup& env) {
    using Kind = LegacyImport::EntryKind::Kind;
    using Outcome = LegacyImport::Outcome;
    if (defaults.boolValue(doneKey) == true) return BrimvaleImportReport::notRun();

    BrimvaleImportReport report;
    if (auto problem = layoutProblem(source, destination)) {
        report.keymap = report.grammars = Outcome::failed(*problem);
    } else if (LegacyImport::kind(source).kind == Kind::symbolicLink) {
        report.keymap = report.grammars = Outcome::failed("sourceLink");
    } else if (LegacyImport::kind(destination).kind == Kind::symbolicLink) {
        report.keymap = report.grammars = Outcome::failed("targetLink");
    } else {
        LegacyImport::Run run(destination);
        // The direct edition's folder plays the former folder: links into it are refused or skipped.
        const auto keymap = LegacyImport::importItem("keymap.json", source, run, limits, copyFile, {});
        const auto grammars = LegacyImport::importItem("Grammatiken", source, run, limits, copyFile, {});
        report.keymap = keymap.outcome;
        report.grammars = grammars.outcome;
        report.skippedEntries = keymap.skipped + grammars.skipped;
    }

    const auto domain = readDomain(sourceDomain, env);
    const auto carry = [&](std::string_view key) {
        const auto found = domain.find(std::string(key));
        if (found == domain.end()) return;
        if (defaults.get(key)) {
            report.keptKeys.emplace_back(key);
        } else if (auto stored = defaults.set(key, found->second); stored) {
            report.copiedKeys.emplace_back(key);
        } else {
            brimvaleLog().error("brimvale import: {} not stored: {}", platform::Public(key),
                              platform::Private(stored.error().describe()));
        }
    };
    for (const auto key : settingsKeys) carry(key);
    for (const auto key : serverKeys) carry(key);
    report.sourceDomainFound = !domain.empty();
    report.ran = true;

    brimvaleLog().notice("brimvale import: keymap {}, grammars {}, copied {}, kept {}, skipped {}",
                       platform::Public(report.keymap.word()), platform::Public(report.grammars.word()),
                       platform::Public(report.copiedKeys.size()), platform::Public(report.keptKeys.size()),
                       platform::Public(report.skippedEntries));
    if (auto stored = defaults.set(reportKey, report.dictionary()); !stored)
        brimvaleLog().error("brimvale import: report not stored: {}", platform::Private(stored.error().describe()));
    if (auto stored = defaults.set(doneKey, true); !stored)
        brimvaleLog().error("brimvale import: done flag not stored: {}", platform::Private(stored.error().describe()));
    return report;
}

}  // namespace zorvik::appshell
