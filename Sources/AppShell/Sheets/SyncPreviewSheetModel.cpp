#include "AppShell/Sheets/SyncPreviewSheetModel.h"

#include "AppShell/Sheets/SheetAnswer.h"
#include "Commands/Localization.h"
#include "Commands/SummaryText.h"

namespace zorvik::appshell {

using commands::LocalizationValue;
using commands::localized;
using commands::SyncSide;

namespace {

std::string count(std::int64_t n) { return std::to_string(n); }

std::optional<std::string> sideLine(const char* format, const SyncSide& side) {
    if (side.newFiles == 0 && side.replaced == 0) return std::nullopt;
    return localized(LocalizationValue(format, {count(side.newFiles), count(side.replaced),
                                                commands::SummaryText::bytes(side.bytes)}));
}

}  // namespace

void SyncPreviewSheetModel::setFilesExpanded(bool expanded) {
    if (expanded == filesExpanded_) return;
    filesExpanded_ = expanded;
    changes_.notify();
}

filekitcore::Subscription SyncPreviewSheetModel::observe(std::function<void()> handler) {
    return changes_.subscribe([handler = std::move(handler)] { handler(); });
}

std::optional<std::string> SyncPreviewSheetModel::toRightLine() const {
    return sideLine("Von links nach rechts: %lld neu, %lld ersetzt, %@", preview.toRight);
}

std::optional<std::string> SyncPreviewSheetModel::toLeftLine() const {
    return sideLine("Von rechts nach links: %lld neu, %lld ersetzt, %@", preview.toLeft);
}

std::string SyncPreviewSheetModel::untouchedLine() const {
    return localized(LocalizationValue("Ohne Richtung, bleibt unberührt: %lld", {count(preview.untouched)}));
}

std::optional<std::string> SyncPreviewSheetModel::untouchedReason() const {
    if (preview.untouched <= 0) return std::nullopt;
    return localized(LocalizationValue(
        "Sie warten auf Ihre Entscheidung: In der Liste gibt Alt+→ oder Alt+← jeder Zeile ihre Richtung."));
}

std::optional<std::string> SyncPreviewSheetModel::byHandLine() const {
    if (preview.byHand <= 0) return std::nullopt;
    return localized(LocalizationValue(
        "Verweis, andere Art oder Namenskonflikt, nur von Hand abzugleichen: %lld", {count(preview.byHand)}));
}

std::optional<std::string> SyncPreviewSheetModel::protectedLine() const {
    if (preview.protectedUntouched <= 0) return std::nullopt;
    return localized(
        LocalizationValue("Schreibgeschützt, bleibt unberührt: %lld", {count(preview.protectedUntouched)}));
}

std::optional<std::string> SyncPreviewSheetModel::replacesNewerLine() const {
    if (preview.replacesNewer <= 0) return std::nullopt;
    return localized(LocalizationValue("ersetzt eine neuere Datei: %lld", {count(preview.replacesNewer)}));
}

std::optional<std::string> SyncPreviewSheetModel::undoSentence() const {
    if (preview.replacesOnServer) return commands::SyncPreview::serverReplaceSentence();
    if (preview.cannotBeUndone()) return commands::SyncPreview::cannotUndoSentence();
    return std::nullopt;
}

std::optional<std::string> SyncPreviewSheetModel::throughMacSentence() const {
    if (!preview.throughMacBytes) return std::nullopt;
    return commands::SyncPreview::throughMacSentence(commands::SummaryText::bytes(*preview.throughMacBytes));
}

std::string SyncPreviewSheetModel::nothingIsDeletedLine() const { return commands::SyncPreview::nothingIsDeleted(); }

std::string SyncPreviewSheetModel::filesTitle() const {
    return localized(LocalizationValue("Dateien (%lld)", {std::to_string(preview.files.size())}));
}

std::string SyncPreviewSheetModel::fileLine(std::size_t index) const {
    std::string line;
    bool first = true;
    for (const std::string& component : preview.files.at(index).relativePath) {
        if (!first) line += '/';
        line += component;
        first = false;
    }
    return line;
}

void SyncPreviewSheetModel::confirm() { answerOnce(onFinish, true); }
void SyncPreviewSheetModel::cancel() { answerOnce(onFinish, false); }

}  // namespace zorvik::appshell
