#include "Commands/ErrorReasonText.h"

#include "Commands/Localization.h"
#include "Commands/SummaryText.h"
#include "FileKitCore/Paths/FSPath.h"

#include <cerrno>

namespace zorvik::commands {

namespace {

struct Row {
    int code;
    const char* name;
    const char* sentence;
};

const Row plainTexts[] = {
    {EPERM, "EPERM", "Keine Berechtigung"},
    {ENOENT, "ENOENT", "Ordner oder Eintrag nicht gefunden"},
    {EACCES, "EACCES", "Keine Berechtigung"},
    {EBUSY, "EBUSY", "Eintrag wird gerade benutzt"},
    {EEXIST, "EEXIST", "Eintrag mit diesem Namen existiert bereits"},
    {EINVAL, "EINVAL", "Ungültiger Name oder Vorgang"},
    {ENOSPC, "ENOSPC", "Kein Platz mehr auf dem Zieldatenträger"},
    {EROFS, "EROFS", "Datenträger ist schreibgeschützt"},
    {ENAMETOOLONG, "ENAMETOOLONG", "Name oder Pfad zu lang"},
    {ENOTEMPTY, "ENOTEMPTY", "Ordner ist nicht leer"},
};

}  // namespace

std::optional<ErrorReasonText::PlainText> ErrorReasonText::plainText(std::int32_t errnoValue) {
    for (const auto& row : plainTexts)
        if (row.code == errnoValue) return PlainText{localized(row.sentence), row.name};
    return std::nullopt;
}

std::string ErrorReasonText::reason(std::int32_t errnoValue, std::string_view) {
    if (auto text = plainText(errnoValue)) return text->sentence;
    return SummaryText::errnoText(errnoValue);
}

std::string ErrorReasonText::saveReason(std::int32_t errnoValue) {
    switch (errnoValue) {
    case EIO:
    case ELOOP:
    case EDQUOT:
    case ESTALE: return SummaryText::errnoText(errnoValue);
    default: return reason(errnoValue, "");
    }
}

std::optional<std::string> ErrorReasonText::trashRestoreHint(std::optional<std::int32_t> errnoValue) {
    if (errnoValue != EPERM && errnoValue != EACCES) return std::nullopt;
    return localized(
        "Die Zugriffsrechte erlauben Zorvik nicht, die Datei aus dem Papierkorb zurückzulegen. Prüfen Sie die Rechte "
        "des Papierkorbs und des ursprünglichen Ordners (mit „ls -ld“) oder legen Sie die Datei mit der "
        "Dateiverwaltung zurück („Wiederherstellen“).");
}

std::vector<std::string> ErrorReasonText::detailLines(std::string_view title, std::optional<std::int32_t> errnoValue,
                                                      const std::optional<filekitcore::FSPath>& path,
                                                      const std::optional<std::string>& hint) {
    std::vector<std::string> lines;
    if (path) lines.push_back(path->posix());
    if (errnoValue) lines.push_back(reason(*errnoValue, title));
    if (hint) lines.push_back(*hint);
    return lines;
}

}  // namespace zorvik::commands
