// The German texts of the compare vocabulary. Each is looked up with the German text as its key.

#include "Commands/Compare/CompareModel.h"
#include "Commands/Localization.h"
#include "Commands/SummaryText.h"

#include <string>

namespace zorvik::commands {

std::string userText(CompareSkipReason reason) {
    switch (reason) {
        case CompareSkipReason::unreadable: return localized("nicht lesbar");
        case CompareSkipReason::cloud: return localized("Cloud-Ordner");
        case CompareSkipReason::otherDevice: return localized("anderer Datenträger");
        case CompareSkipReason::noAnswer: return localized("keine Antwort");
        case CompareSkipReason::dataless: return localized("nicht geladen (iCloud)");
        case CompareSkipReason::depthLimit: return localized("Tiefe erreicht");
        case CompareSkipReason::unsafeName: return localized("unsicherer Name");
        case CompareSkipReason::notExtractable: return localized("nicht herauskopierbar");
        case CompareSkipReason::sizeUnknown: return localized("Größe unbekannt");
    }
    return {};
}

std::string CompareEndReason::userText(const ServerName& serverName) const {
    switch (kind) {
        case Kind::cancelled: return localized("abgebrochen");
        case Kind::tooManyStalledListings: return localized("zu viele Ordner ohne Antwort");
        case Kind::entriesSkipped: return localized("Einträge übersprungen");
        case Kind::connectionLost: {
            std::optional<std::string> name;
            if (serverName && endpoint) name = serverName(*endpoint);
            if (name) return localized(LocalizationValue("Verbindung zu %@ verloren", {*name}));
            return localized("Verbindung zu einem Server verloren");
        }
    }
    return {};
}

std::string CompareError::userText() const {
    const bool left = side == CompareSide::left;
    switch (kind) {
        case Kind::rootUnreadable:
            return localized(left ? "Der linke Ordner lässt sich nicht lesen." : "Der rechte Ordner lässt sich nicht lesen.");
        case Kind::rootNotAFolder: return localized(left ? "Links steht kein Ordner." : "Rechts steht kein Ordner.");
        case Kind::archiveTruncated:
            return localized(left ? "Das linke Archiv hat zu viele Einträge für einen Vergleich."
                                  : "Das rechte Archiv hat zu viele Einträge für einen Vergleich.");
        case Kind::archiveChangedOnServer:
            return localized(left ? "Das linke Archiv wurde auf dem Server geändert. Bitte neu laden."
                                  : "Das rechte Archiv wurde auf dem Server geändert. Bitte neu laden.");
    }
    return {};
}

std::optional<std::string> CompareOutcome::incompleteText(const CompareEndReason::ServerName& serverName) const {
    if (const auto* failed = std::get_if<Failed>(&value)) return failed->error.userText();
    if (const auto* incomplete = std::get_if<Incomplete>(&value))
        return localized("unvollständig") + " (" + incomplete->reason.userText(serverName) + ")";
    return std::nullopt;
}

namespace CompareFilterText {

std::string title(CompareFilter filter) {
    switch (filter) {
        case CompareFilter::differences: return localized("Unterschiede");
        case CompareFilter::different: return localized("Verschieden");
        case CompareFilter::unclear: return localized("Unklar");
        case CompareFilter::onlyLeft: return localized("Nur links");
        case CompareFilter::onlyRight: return localized("Nur rechts");
        case CompareFilter::same: return localized("Gleich");
        case CompareFilter::all: return localized("Alle");
    }
    return {};
}

std::string label(CompareFilter filter, std::int64_t count) { return segmentLabel(title(filter), count); }

std::string segmentLabel(const std::string& title, std::int64_t count) { return title + ": " + std::to_string(count); }

}  // namespace CompareFilterText

namespace CompareRunText {

namespace {

std::string rootName(const filekitcore::FSPath& root) {
    if (auto last = root.lastComponent()) return *last;
    return root.isAbsolute() ? "/" : "";
}

}  // namespace

std::string activityTitle(const filekitcore::FSPath& left, const filekitcore::FSPath& right) {
    return localized(LocalizationValue("Vergleich: %@ \u2194 %@", {rootName(left), rootName(right)}));
}

std::string progressText(const CompareProgress& progress, bool withBytes) {
    const std::string folders = std::to_string(progress.folders);
    const std::string files = std::to_string(progress.files);
    if (withBytes && progress.bytes > 0)
        return localized(LocalizationValue("Ordner: %lld, Dateien: %lld, gelesen: %@",
                                           {folders, files, SummaryText::bytes(progress.bytes)}));
    return localized(LocalizationValue("Ordner: %lld, Dateien: %lld", {folders, files}));
}

}  // namespace CompareRunText

}  // namespace zorvik::commands
