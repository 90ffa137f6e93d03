#include "AppShell/Search/SearchStatusText.h"

#include "AppShell/Search/SearchCommands.h"
#include "Commands/Localization.h"

namespace zorvik::appshell::SearchStatusText {

using commands::localized;
using commands::LocalizationValue;
using search::SkippedDirectory;
using State = commands::SearchWindowStore::State;

namespace {

// A counted text: its own form for exactly 1, the numbered form for every other count.
std::string counted(std::int64_t n, const char* one, const char* other, std::vector<std::string> more = {}) {
    if (n == 1) return localized(LocalizationValue(one, std::move(more)));
    std::vector<std::string> arguments{std::to_string(n)};
    for (auto& argument : more) arguments.push_back(std::move(argument));
    return localized(LocalizationValue(other, std::move(arguments)));
}

}  // namespace

std::string pathText(const filekitcore::FSPath& path) {
    std::string text = path.isAbsolute() ? "/" : "";
    bool first = true;
    for (const auto& component : path.components()) {
        if (!first) text += '/';
        text += component;
        first = false;
    }
    return text;
}

std::string join(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!text.empty()) text += " \u00B7 ";
        text += part;
    }
    return text;
}

std::string running(const std::optional<search::SearchProgress>& progress) {
    if (!progress) return {};
    return join({folderCount(progress->directoriesVisited), entryCount(progress->entriesSeen),
                 pathText(progress->currentDirectory)});
}

std::string losses(const search::SearchSummary& summary) {
    std::int64_t unreadable = 0, otherDevice = 0, dataless = 0, cloud = 0, timedOut = 0;
    for (const auto& skipped : summary.skippedDirectories) {
        switch (skipped.reason) {
        case SkippedDirectory::Reason::unreadable:
        case SkippedDirectory::Reason::truncated: ++unreadable; break;
        case SkippedDirectory::Reason::otherDevice: ++otherDevice; break;
        case SkippedDirectory::Reason::dataless: ++dataless; break;
        case SkippedDirectory::Reason::cloudProvider: ++cloud; break;
        case SkippedDirectory::Reason::timedOut: ++timedOut; break;
        }
    }
    const std::int64_t plainContent = summary.contentSkipped - summary.contentTimedOut - summary.contentSuspended;
    std::vector<std::string> parts;
    const auto add = [&](std::int64_t n, std::string (*text)(std::int64_t)) {
        if (n >= 1) parts.push_back(text(n));
    };
    add(unreadable, unreadableFolderCount);
    add(otherDevice, crossedDeviceFolderCount);
    add(dataless, datalessFolderCount);
    add(cloud, cloudProviderFolderCount);
    add(timedOut, timedOutFolderCount);
    add(summary.skippedEntries, skippedEntryCount);
    add(plainContent, skippedContentCount);
    add(summary.contentTimedOut, timedOutContentCount);
    add(summary.contentSuspended, suspendedContentCount);
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += ", ";
        text += part;
    }
    return text;
}

std::string text(const State& state, const std::optional<search::SearchProgress>& progress, std::int64_t hits,
                 const filekitcore::FSPath& root) {
    switch (state.kind) {
    case State::Kind::idle: return {};
    case State::Kind::running: return join({hitCount(hits, root), running(progress)});
    case State::Kind::stopped: return join({hitCount(hits, root), localized(LocalizationValue("abgebrochen"))});
    case State::Kind::done: {
        const search::SearchSummary summary = state.summary.value_or(search::SearchSummary{});
        return join({hitCount(hits, root),
                     join({folderCount(summary.directoriesVisited), entryCount(summary.entriesSeen)}),
                     losses(summary)});
    }
    case State::Kind::failed: {
        const search::SearchFailure failure = state.failure.value_or(search::SearchFailure::root(std::nullopt));
        if (failure.kind == search::SearchFailure::Kind::tooManyTimeouts)
            return localized(LocalizationValue("Zu viele Ordner antworten nicht \u2014 Lauf abgebrochen"));
        return SearchFailureText::message(failure.errnoValue);
    }
    }
    return {};
}

std::string hitCount(std::int64_t n, const filekitcore::FSPath& root) {
    return counted(n, "1 Treffer in %@", "%lld Treffer in %@", {pathText(root)});
}
std::string folderCount(std::int64_t n) { return counted(n, "1 Ordner", "%lld Ordner"); }
std::string entryCount(std::int64_t n) { return counted(n, "1 Eintrag", "%lld Einträge"); }
std::string unreadableFolderCount(std::int64_t n) {
    return counted(n, "1 Ordner nicht lesbar", "%lld Ordner nicht lesbar");
}
std::string crossedDeviceFolderCount(std::int64_t n) {
    return counted(n, "1 Ordner auf anderem Gerät", "%lld Ordner auf anderem Gerät");
}
std::string datalessFolderCount(std::int64_t n) {
    return counted(n, "1 Ordner nicht geladen", "%lld Ordner nicht geladen");
}
std::string cloudProviderFolderCount(std::int64_t n) {
    return counted(n, "1 Ordner in Cloud-Speicher übersprungen", "%lld Ordner in Cloud-Speicher übersprungen");
}
std::string timedOutFolderCount(std::int64_t n) {
    return counted(n, "1 Ordner hat nicht geantwortet", "%lld Ordner haben nicht geantwortet");
}
std::string skippedEntryCount(std::int64_t n) {
    return counted(n, "1 Eintrag übersprungen", "%lld Einträge übersprungen");
}
std::string skippedContentCount(std::int64_t n) {
    return counted(n, "1 Inhalt übersprungen", "%lld Inhalte übersprungen");
}
std::string timedOutContentCount(std::int64_t n) {
    return counted(n, "1 Inhalt übersprungen (Suchmuster rechnet zu lange)",
                   "%lld Inhalte übersprungen (Suchmuster rechnet zu lange)");
}
std::string suspendedContentCount(std::int64_t n) {
    return counted(n, "1 Inhalt übersprungen (Regex-Suche bis zum Neustart ausgesetzt)",
                   "%lld Inhalte übersprungen (Regex-Suche bis zum Neustart ausgesetzt)");
}

}  // namespace zorvik::appshell::SearchStatusText
