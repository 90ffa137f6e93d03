#include "Commands/Archives/ArchiveTransferTexts.h"

#include "Commands/Archives/ArchiveNameText.h"
#include "Commands/ErrorReasonText.h"
#include "Commands/Localization.h"

namespace zorvik::commands {

namespace {

std::string named(const char* format, const std::string& name) {
    return localized(LocalizationValue(format, {displayName(name)}));
}

}  // namespace

std::string ArchivePasswordText::changed(const std::string& name) {
    return named("„%@“ hat sich geändert. Nichts wurde gelesen.", name);
}
std::string ArchivePasswordText::sevenZipNotSupported(const std::string& name) {
    return named("„%@“ ist ein verschlüsseltes 7z-Archiv. Zorvik entschlüsselt 7z-Inhalte nicht.", name);
}
std::string ArchivePasswordText::encryptionNotSupported(const std::string& name) {
    return named("„%@“: Verschlüsselung nicht unterstützt.", name);
}
std::string ArchivePasswordText::unreadable(const std::string& name) {
    return named("„%@“ lässt sich nicht lesen.", name);
}
std::string ArchivePasswordText::needsPassword(const std::string& name) {
    return named("„%@“ ist verschlüsselt und lässt sich ohne Passwort nicht lesen.", name);
}

std::string ArchivePasswordText::encryptedFiles(const std::vector<std::string>& names, ArchivePasswordPurpose purpose,
                                                std::size_t limit) {
    std::string text = purpose == ArchivePasswordPurpose::extract ? localized("Es wurde nichts entpackt. Verschlüsselt: ")
                                                                   : localized("Nicht lesbar (verschlüsselt): ");
    for (std::size_t i = 0; i < names.size() && i < limit; ++i) {
        if (i > 0) text += ", ";
        text += displayName(names[i]);
    }
    if (names.size() > limit)
        return text + localized(LocalizationValue(" und %lld weitere.", {std::to_string(names.size() - limit)}));
    return text + ".";
}

ArchivePasswordRequest ArchivePasswordText::request(const std::string& archiveName, const std::string& entryName,
                                                    bool another) {
    ArchivePasswordRequest request;
    request.title = named("Passwort für „%@“", archiveName);
    request.message = another ? named("„%@“ hat ein anderes Passwort. Geben Sie es ein.", entryName)
                              : named("Einträge in „%@“ sind verschlüsselt. Geben Sie das Passwort ein.", archiveName);
    request.archiveName = archiveName;
    request.entryName = entryName;
    request.isAnotherPassword = another;
    return request;
}

std::string ArchiveStageText::unreachable(const std::string& name, std::optional<std::int32_t> errnoValue) {
    if (!errnoValue) return named("„%@“ lässt sich auf dem Server nicht prüfen.", name);
    return localized(LocalizationValue("„%@“ lässt sich auf dem Server nicht prüfen: %@",
                                       {displayName(name), ErrorReasonText::reason(*errnoValue, "")}));
}

std::string ArchiveTransferText::tooManyEntries(std::int64_t limit) {
    return localized(LocalizationValue("Das Archiv hat mehr als %lld Einträge. Herauskopieren ist gesperrt.",
                                       {std::to_string(limit)}));
}
std::string ArchiveTransferText::ratioMessage(const std::string& unpacked, const std::string& packed) {
    return localized(LocalizationValue("Es entpackt zu etwa %@ aus %@. Trotzdem herauskopieren?", {unpacked, packed}));
}
std::string ArchiveTransferText::innerRatioMessage(const std::string& unpacked, const std::string& packed) {
    return localized(LocalizationValue("Es entpackt zu etwa %@ aus %@. Trotzdem entpacken?", {unpacked, packed}));
}

std::string ArchiveTransferText::skipped(const std::vector<std::int64_t>& countsByReason) {
    static const char* const suffixes[] = {"%lld unsichere Namen", "%lld Gerätedateien, FIFOs oder Sockets",
                                           "%lld zu tief verschachtelt", "%lld nicht kopierbar"};
    std::string list;
    for (std::size_t i = 0; i < countsByReason.size() && i < std::size(suffixes); ++i) {
        if (countsByReason[i] <= 0) continue;
        if (!list.empty()) list += ", ";
        list += localized(LocalizationValue(suffixes[i], {std::to_string(countsByReason[i])}));
    }
    return localized(LocalizationValue("Nicht herauskopiert: %@.", {list}));
}

std::string ArchiveTransferText::beyondEstimateTitle(const std::string& name) {
    return named("„%@“ entpackt zu mehr als erwartet", name);
}
std::string ArchiveTransferText::beyondEstimateMessage(const std::string& size) {
    return localized(LocalizationValue("Die Datei entpackt zu mehr als erwartet: %@. Weiter?", {size}));
}

}  // namespace zorvik::commands
