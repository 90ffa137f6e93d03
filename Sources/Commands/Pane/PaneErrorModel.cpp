#include "Commands/Pane/PaneErrorModel.h"

#include "Commands/SummaryText.h"
#include "FileKitCore/HashCombine.h"

#include <fmt/format.h>

#include <cerrno>

namespace zorvik::commands {

PaneErrorModel::PaneErrorModel(std::int32_t e, filekitcore::FSPath p) : path(std::move(p)) {
    switch (e) {
        case EPERM:
        case EACCES:
            kind = Kind::accessDenied;
            title = "Zugriff verweigert";
            message = path.isLocal()
                          ? "Zorvik darf diesen Ordner nicht lesen. Entweder erlauben die Zugriffsrechte des Ordners es "
                            "nicht (im Finder unter „Informationen“ prüfbar), oder macOS sperrt den Zugriff: Erlauben "
                            "Sie ihn dann in den Systemeinstellungen → Datenschutz & Sicherheit (Dateien und Ordner "
                            "bzw. Festplattenvollzugriff) und versuchen Sie es erneut. Fehlt Zorvik in der Liste, fügen "
                            "Sie es dort mit „+“ hinzu."
                          : "Der Server erlaubt diesem Benutzer das Lesen dieses Ordners nicht.";
            break;
        case ENOENT:
            kind = Kind::notFound;
            title = "Ordner nicht gefunden";
            message = "Mit ⌫ zurück zum vorherigen Ordner.";
            break;
        case ENOTDIR:
            kind = Kind::notADirectory;
            title = "Kein Ordner";
            message = "Dieser Eintrag ist kein Ordner.";
            break;
        default:
            kind = Kind::unreadable;
            title = "Ordner nicht lesbar";
            message = fmt::format("Fehler {}: {}", e, SummaryText::errnoSentence(e));
            break;
    }
}

}  // namespace zorvik::commands

std::size_t std::hash<zorvik::commands::PaneErrorModel>::operator()(
    const zorvik::commands::PaneErrorModel& model) const noexcept {
    using zorvik::filekitcore::hashField;
    std::size_t seed = 0;
    hashField(seed, static_cast<std::uint8_t>(model.kind));
    hashField(seed, model.path);
    hashField(seed, model.title);
    hashField(seed, model.message);
    return seed;
}
