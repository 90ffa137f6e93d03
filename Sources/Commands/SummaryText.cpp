#include "Commands/SummaryText.h"

#include "Commands/Archives/ArchiveNameText.h"

#include "Commands/Jobs/ConflictSheetModel.h"

#include "Commands/GermanFormat.h"
#include "Commands/ErrorReasonText.h"
#include "Commands/Localization.h"

#include <cerrno>
#include <variant>
#include <cstring>
#include <type_traits>
#include <unordered_map>

namespace zorvik::commands::SummaryText {

namespace {

using filekitcore::ArchiveExtractFinding;
using filekitcore::ArchiveSkipReason;
using filekitcore::ConflictKind;
using filekitcore::EntryState;
using fileops::JobSummary;
using fileops::PlannedAction;
using fileops::SkipReason;

// The names of the error numbers the summaries name, by their symbols. ENOTSUP and EOPNOTSUPP are
// one number here and read ENOTSUP; EWOULDBLOCK is EAGAIN.
const std::unordered_map<std::int32_t, std::string>& errnoNames() {
    static const std::unordered_map<std::int32_t, std::string> names{
        {EPERM, "EPERM"},         {ENOENT, "ENOENT"},       {EINTR, "EINTR"},
        {EIO, "EIO"},             {ENXIO, "ENXIO"},         {EDEADLK, "EDEADLK"},
        {EACCES, "EACCES"},       {EBUSY, "EBUSY"},         {EEXIST, "EEXIST"},
        {EXDEV, "EXDEV"},         {ENODEV, "ENODEV"},       {ENOTDIR, "ENOTDIR"},
        {EINVAL, "EINVAL"},       {ENOSPC, "ENOSPC"},       {EROFS, "EROFS"},
        {EAGAIN, "EAGAIN"},       {ENOTSUP, "ENOTSUP"},     {ENETDOWN, "ENETDOWN"},
        {ENOTCONN, "ENOTCONN"},   {ETIMEDOUT, "ETIMEDOUT"}, {ELOOP, "ELOOP"},
        {ENAMETOOLONG, "ENAMETOOLONG"}, {EHOSTDOWN, "EHOSTDOWN"}, {ENOTEMPTY, "ENOTEMPTY"},
        {EDQUOT, "EDQUOT"},       {ESTALE, "ESTALE"},       {ECANCELED, "ECANCELED"},
    };
    return names;
}

std::optional<std::string> localizedSentence(std::int32_t e) {
    switch (e) {
        case EINTR: return localized("Vorgang unterbrochen");
        case EIO: return localized("Lese- oder Schreibfehler des Datenträgers");
        case ENXIO:
        case ENODEV: return localized("Gerät nicht verfügbar");
        case EDEADLK: return localized("Gegenseitige Sperre erkannt");
        case EXDEV: return localized("Ziel liegt auf einem anderen Datenträger");
        case ENOTDIR: return localized("Eintrag ist kein Ordner");
        case EAGAIN: return localized("Vorübergehend nicht verfügbar");
        case ENOTSUP: return localized("Vorgang wird hier nicht unterstützt");
        case ENETDOWN: return localized("Netzwerk nicht verfügbar");
        case ENOTCONN: return localized("Verbindung getrennt");
        case ETIMEDOUT: return localized("Keine Antwort innerhalb der Frist");
        case ELOOP: return localized("Zu viele verschachtelte Verweise");
        case EHOSTDOWN: return localized("Gegenstelle nicht erreichbar");
        case EDQUOT: return localized("Speicherkontingent überschritten");
        case ESTALE: return localized("Der Eintrag in der Netzwerkfreigabe ist veraltet");
        case ECANCELED: return localized("Abgebrochen");
        default: return std::nullopt;
    }
}

std::string skipReason(const SkipReason& reason) {
    return std::visit(
        [](const auto& r) -> std::string {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, SkipReason::Verdict>) {
                return r.kind ? ConflictSheetModel::kindTitle(*r.kind) : localized("Verdikt");
            } else if constexpr (std::is_same_v<R, SkipReason::Archive>) {
                return archiveSkipText(r.reason);
            } else if constexpr (std::is_same_v<R, SkipReason::ParentSkipped>) {
                return localized("Elternordner übersprungen");
            } else if constexpr (std::is_same_v<R, SkipReason::ParentUnresolved>) {
                return localized("Elternordner offen");
            } else if constexpr (std::is_same_v<R, SkipReason::SpecialFile>) {
                return localized("Sonderdatei");
            } else if constexpr (std::is_same_v<R, SkipReason::UnnameableSource>) {
                return localized("Quelle ohne Namen");
            } else if constexpr (std::is_same_v<R, SkipReason::OverwriteUnsupported>) {
                return localized("nicht ersetzt: Server ohne sicheres Ersetzen");
            } else if constexpr (std::is_same_v<R, SkipReason::LinkUnreadable>) {
                return localized("Verweis auf dem Server nicht lesbar");
            } else {
                static_assert(std::is_same_v<R, SkipReason::UnreadableFolder>);
                return localized("Ordner nicht lesbar");
            }
        },
        reason.value);
}

std::string failedTitle(const JobSummary::Cause::Failed& failed) {
    // Not known to have failed: the title says what is known.
    if (!failed.code && failed.failureCause &&
        failed.failureCause->kind() == filekitcore::FailureCause::Kind::outcomeUnknown)
        return localized({"%@: %@", {form(failed.form), failureCauseText(*failed.failureCause)}});
    std::optional<std::string> detail;
    if (failed.code) {
        detail = errnoText(*failed.code);
    } else if (failed.failureCause) {
        detail = failureCauseText(*failed.failureCause);
    }
    std::string title = detail ? localized({"%@ fehlgeschlagen: %@", {form(failed.form), *detail}})
                               : localized({"%@ fehlgeschlagen", {form(failed.form)}});
    if (failed.epermCause) title += " — " + epermHint(*failed.epermCause);
    return title;
}

}  // namespace

std::string bytes(std::int64_t count) { return GermanFormat::byteSize(count); }

std::string errnoSentence(std::int32_t e) {
    if (e == ENOSPC) return localized("Kein Platz mehr auf dem Zieldatenträger");
    if (auto plain = ErrorReasonText::plainText(e)) return plain->sentence;
    if (auto sentence = localizedSentence(e)) return *sentence;
    char buffer[256];
    // GNU strerror_r returns the message, in the buffer or in static storage.
    return std::string(strerror_r(e, buffer, sizeof buffer));
}

std::optional<std::string> errnoName(std::int32_t e) {
    const auto& names = errnoNames();
    if (auto found = names.find(e); found != names.end()) return found->second;
    return std::nullopt;
}

// The sentence alone, never the system's name for the error: a user reads German, not "EEXIST".
// An error without a sentence of its own keeps its number, for a report.
std::string errnoText(std::int32_t e) {
    if (errnoName(e)) return errnoSentence(e);
    return localized(LocalizationValue("%@ (Fehler %@)", {errnoSentence(e), std::to_string(e)}));
}

std::string failureCauseText(const filekitcore::FailureCause& cause) {
    if (cause.kind() == filekitcore::FailureCause::Kind::archive && cause.finding()) {
        return archiveFindingText(*cause.finding());
    }
    if (cause.kind() == filekitcore::FailureCause::Kind::outcomeUnknown) {
        std::string paths;
        for (const auto& path : cause.paths()) {
            if (!paths.empty()) paths += ", ";
            paths += "\u201E" + displayName(path.posix()) + "\u201C";
        }
        return localized({"Ausgang unbekannt, die Antwort des Servers fehlt. Bitte prüfen Sie %@.", {paths}});
    }
    return localized("Der Eintrag wurde zwischen Vorschau und Start ersetzt.");
}

std::string archiveFindingText(const ArchiveExtractFinding& finding) {
    using Kind = ArchiveExtractFinding::Kind;
    switch (finding.kind()) {
        case Kind::refused:
            return finding.reason() ? archiveSkipText(*finding.reason()) : localized("nicht kopierbar");
        case Kind::folderRescued:
            return localized({"Ein Ordner lag im Weg und liegt jetzt unter „%@“.", {finding.rescuedName()}});
        case Kind::tampered: return localized("Archiv beschädigt oder manipuliert.");
        case Kind::archiveChanged: return localized("Die Archivdatei hat sich während des Kopierens geändert.");
        case Kind::belowReserve: return localized("Der freie Platz im Ziel ist unter die Reserve gefallen.");
        case Kind::estimateDeclined: return localized("Die Datei entpackt zu mehr als erwartet; abgebrochen.");
        case Kind::quarantineNotSet:
            return localized("Die Quarantäne ließ sich nicht setzen; der Eintrag wurde nicht angelegt.");
        case Kind::linkInPath: return localized("Ein Ordner im Ziel ist ein Verweis; nichts wurde hindurch geschrieben.");
        case Kind::wrongPassword: return localized("Passwort falsch. Beim nächsten Zugriff fragt Zorvik erneut.");
        case Kind::wrongPasswordOrDamaged:
            return localized("Passwort falsch oder Eintrag beschädigt. Beim nächsten Zugriff fragt Zorvik erneut.");
        case Kind::encryptionNotSupported: return localized("Verschlüsselung nicht unterstützt.");
    }
    return {};
}

std::string archiveSkipText(ArchiveSkipReason reason) {
    switch (reason) {
        case ArchiveSkipReason::unsafeName: return localized("unsicherer Name");
        case ArchiveSkipReason::tooDeep: return localized("zu tief verschachtelt");
        case ArchiveSkipReason::special: return localized("Gerätedatei, FIFO oder Socket, nicht angelegt");
        case ArchiveSkipReason::notExtractable: return localized("nicht kopierbar");
        case ArchiveSkipReason::symlinkOutward: return localized("Verweis zeigt aus dem Ziel hinaus, nicht angelegt");
        case ArchiveSkipReason::hardlinkOutward:
            return localized("harter Link zeigt aus dem Archiv hinaus, nicht angelegt");
        case ArchiveSkipReason::nameConflict:
            return localized("Namenskonflikt mit einer Datei gleichen Namens, Ordner nicht herauskopiert");
        case ArchiveSkipReason::symlinkToServer: return localized("Verweis, auf einem Server nicht angelegt");
    }
    return {};
}

std::string epermHint(filekitcore::EPERMCause cause) {
    using filekitcore::EPERMCause;
    switch (cause) {
        case EPERMCause::userImmutable: return localized("Datei ist gegen Änderungen geschützt");
        case EPERMCause::systemImmutable: return localized("Unveränderlich (chattr +i)");
        case EPERMCause::restricted: return localized("Vom System geschützt");
        case EPERMCause::stickyParent: return localized("Sticky-Bit am Elternordner");
        case EPERMCause::possiblyTCC:
            return localized("Vermutlich von einer Sicherheitsrichtlinie verweigert (AppArmor, SELinux)");
    }
    return {};
}

std::string form(PlannedAction::Form form) {
    using Form = PlannedAction::Form;
    switch (form) {
        case Form::makeDirectory: return localized("Ordner anlegen");
        case Form::copyFile: return localized("Datei kopieren");
        case Form::copySymlink: return localized("Verweis kopieren");
        case Form::move: return localized("Verschieben");
        case Form::trashItem: return localized("In den Papierkorb");
        case Form::removeSourceFile: return localized("Quelldatei entfernen");
        case Form::removeSourceDirectory: return localized("Quellordner entfernen");
        case Form::skip: return localized("Überspringen");
        case Form::needsAttention: return localized("Rückfrage");
        case Form::renameEntry: return localized("Umbenennen");
    }
    return {};
}

std::string cause(const JobSummary::Cause& cause) {
    return std::visit(
        [](const auto& c) -> std::string {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, JobSummary::Cause::Failed>) {
                return failedTitle(c);
            } else if constexpr (std::is_same_v<C, JobSummary::Cause::Skipped>) {
                return c.reason ? localized({"Übersprungen: %@", {skipReason(*c.reason)}}) : localized("Übersprungen");
            } else if constexpr (std::is_same_v<C, JobSummary::Cause::NeedsAttention>) {
                return localized({"Offen: %@", {ConflictSheetModel::reasonText(c.reason)}});
            } else {
                return localized("Seit dem Vergleich geändert, nicht geschrieben");
            }
        },
        cause.value);
}

std::string state(const EntryState& state) {
    using Kind = EntryState::Kind;
    switch (state.kind()) {
        case Kind::failed: return localized("fehlgeschlagen");
        case Kind::skipped: return localized("übersprungen");
        case Kind::pending: return localized("wartet");
        case Kind::running: return localized("läuft");
        case Kind::done: return localized("erledigt");
        case Kind::needsAttention: return localized("offen");
        case Kind::cancelled: return localized("abgebrochen");
        case Kind::serverUnresponsive: return localized("Server antwortet nicht");
        case Kind::changedSinceCompare: return localized("seit dem Vergleich geändert");
    }
    return {};
}

std::optional<std::string> changedTarget(const PlannedAction& action, const std::string& target) {
    switch (action.form()) {
        case PlannedAction::Form::makeDirectory:
        case PlannedAction::Form::copySymlink: return localized({"angelegt: %@", {target}});
        case PlannedAction::Form::copyFile:
            if (action.mode() == filekitcore::CommitMode::overwrite) return localized({"ersetzt: %@", {target}});
            return localized({"angelegt: %@", {target}});
        default: return std::nullopt;
    }
}

std::string operationTitle(fileops::OperationKind kind) {
    using fileops::OperationKind;
    switch (kind) {
        case OperationKind::copy: return localized("Kopieren");
        case OperationKind::move: return localized("Verschieben");
        case OperationKind::trash: return localized("Papierkorb");
        case OperationKind::delete_: return localized("Löschen");
        case OperationKind::rename: return localized("Mehrfach-Umbenennen");
    }
    return {};
}

std::string caseTwinsLine(const std::vector<std::string>& names) {
    std::string joined;
    for (const auto& name : names) {
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    return localized({"Enthält Namen, die sich nur in Groß- und Kleinschreibung unterscheiden: %@. "
                      "Beim Entpacken auf einen Datenträger, der Groß- und Kleinschreibung nicht unterscheidet "
                      "(etwa FAT oder exFAT), kann eine Datei die andere ersetzen.",
                      {joined}});
}

std::string syncNotRepeatedLine() {
    return localized("Abgleichen wird nicht wiederholt: „Neu vergleichen“ zeigt den neuen Stand.");
}

std::string replacedWithoutUndoLine() {
    return localized("Ersetzen ohne Sicherung: Die Zeilen mit „nicht rückgängig“ im Protokoll lassen sich "
                     "nicht zurücknehmen.");
}

}  // namespace zorvik::commands::SummaryText
