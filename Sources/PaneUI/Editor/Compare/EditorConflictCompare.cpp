#include "PaneUI/Editor/Compare/EditorConflictCompare.h"

#include "Commands/GermanFormat.h"
#include "Commands/Keymap/Keymap.h"
#include "FileKitCore/Paths/FileItem.h"
#include "PaneUI/Compare/CompareChoiceTexts.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"
#include "PaneUI/Themes/PaneUIText.h"

#include <chrono>

namespace zorvik::paneui::EditorConflictCompare {

using commands::CompareSide;
using commands::Key;
using commands::KeyChord;
using commands::KeyKind;
using commands::Modifier;

namespace {

std::string returnGlyph() { return KeyChordGlyphs::text(KeyChord(Key::named(KeyKind::return_))); }
std::string commandReturnGlyph() {
    return KeyChordGlyphs::text(KeyChord(Key::named(KeyKind::return_), {Modifier::command}));
}
std::string commandSGlyph() { return KeyChordGlyphs::text(KeyChord(Key::character("s"), {Modifier::command})); }

std::string modifiedText(const filekitcore::FileTimestamp& modified) {
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(modified.seconds)) +
                      std::chrono::duration_cast<std::chrono::system_clock::duration>(
                          std::chrono::nanoseconds(modified.nanoseconds));
    return commands::GermanFormat::dateTime(when);
}

CompareButton cancelButton() {
    return {"cancel", paneUIResolved("Abbrechen"), "editor.compare.cancel",
            paneUIResolved({"Zurück in den Editor, nichts wird geschrieben (%@ oder Esc)", {returnGlyph()}}),
            CompareButton::Role::cancel(), true};
}

}  // namespace

CompareViewConfig config(const std::string& fileName, bool theirsPresent,
                         const std::optional<filekitcore::FileTimestamp>& modified, const EditorLocationLabel& location,
                         const std::optional<EditorMergeOffer>& merge, const commands::Keymap& keymap) {
    CompareViewConfig c;
    c.leftTitle = paneUIResolved("Ihre Fassung");
    c.leftDetail = paneUIResolved("ungesichert");
    c.rightTitle = location.kind == EditorLocationLabel::Kind::server ? paneUIResolved({"Auf %@", {location.name}})
                                                                      : paneUIResolved("Auf der Platte");
    if (theirsPresent) {
        c.rightDetail = modified ? modifiedText(*modified) : std::string();
        c.summary = paneUIResolved("Die Datei hat sich seit dem Öffnen geändert.");
    } else {
        c.rightDetail = paneUIResolved("gibt es nicht mehr");
        c.summary = paneUIResolved("Die Datei gibt es nicht mehr.");
    }
    c.defaultButton = "saveMine";
    c.accessibilityLabel = fileName;
    c.buttons.push_back({"takeTheirs", paneUIResolved("Die andere übernehmen"), "editor.compare.takeTheirs",
                         paneUIResolved("Ihre Änderungen verwerfen und die Datei von der Platte laden"),
                         CompareButton::Role::overwriting(), theirsPresent});
    c.buttons.push_back({"saveCopy", paneUIResolved("Meine als Kopie sichern …"), "editor.compare.saveCopy",
                         paneUIResolved("Ihre Fassung als neue Datei sichern; die Datei selbst bleibt unberührt"),
                         CompareButton::Role::plain(), true});
    if (merge && theirsPresent) {
        const bool possible = merge->kind == EditorMergeOffer::Kind::possible;
        c.buttons.push_back(
            {"merge", paneUIResolved("Zusammenführen…"), "editor.compare.merge",
             possible ? paneUIResolved("Je Unterschied wählen, welche Fassung gilt; die Mischung landet ungesichert im Editor")
                      : merge->reason,
             CompareButton::Role::mergeBegin(), possible});
        CompareMergeSetup setup;
        setup.defaultSide = CompareSide::left;
        setup.summary = CompareChoiceTexts::summary(keymap);
        setup.defaultButton = "mergeApply";
        setup.buttons.push_back(cancelButton());
        setup.buttons.push_back(
            {"mergeApply", paneUIResolved("Mischung übernehmen"), "editor.compare.mergeApply",
             paneUIResolved({"Die Mischung in den Editor setzen, ungesichert; gesichert wird erst mit %@ (%@)",
                             {commandSGlyph(), commandReturnGlyph()}}),
             CompareButton::Role::mergeApply(CompareSide::left), true});
        c.merge = std::move(setup);
    }
    c.buttons.push_back(cancelButton());
    c.buttons.push_back({"saveMine", paneUIResolved("Meine sichern"), "editor.compare.saveMine",
                         paneUIResolved({"Ihre Fassung sichern; die andere wird überschrieben (%@)", {commandReturnGlyph()}}),
                         CompareButton::Role::overwriting(), true});
    return c;
}

}  // namespace zorvik::paneui::EditorConflictCompare
