#include "Commands/Pane/PaneErrorModel.h"

#include "Commands/Keymap/ChordGlyphText.h"
#include "Commands/Localization.h"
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
                          ? localized("Zorvik darf diesen Ordner nicht lesen. Die Zugriffsrechte, der Eigentümer oder die "
                                      "Zugriffslisten (ACLs) des Ordners erlauben es Ihrem Benutzerkonto nicht (prüfbar "
                                      "mit „ls -ld“ im Terminal oder in den Eigenschaften des Ordners in der "
                                      "Dateiverwaltung). Lassen Sie die Rechte ändern, etwa vom Eigentümer des Ordners, "
                                      "oder öffnen Sie den Ordner als ein Benutzer, der ihn lesen darf, und versuchen Sie "
                                      "es erneut.")
                          : localized("Der Server erlaubt diesem Benutzer das Lesen dieses Ordners nicht.");
            break;
        case ENOENT:
            kind = Kind::notFound;
            title = "Ordner nicht gefunden";
            message = localized(LocalizationValue(
                "Mit %@ zurück zum vorherigen Ordner.", {ChordGlyphText::keyText(Key::named(KeyKind::delete_))}));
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
