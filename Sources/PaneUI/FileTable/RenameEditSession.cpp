#include "PaneUI/FileTable/RenameEditSession.h"

#include "FileKitCore/Text/EntryNameRules.h"

#include <QString>

namespace zorvik::paneui {

using filekitcore::EntryNameRules;

Utf16Range RenameEditSession::baseNameRange(const std::string& name) {
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const int count = static_cast<int>(text.size());
    const int dot = static_cast<int>(text.lastIndexOf(QLatin1Char('.')));
    if (dot > 0) return {0, dot};
    return {0, count};
}

Utf16Range RenameEditSession::selectAllButExtension() {
    selection = baseNameRange(original);
    return *selection;
}

RenameEditSession::Outcome RenameEditSession::outcome(const std::string& text) const {
    if (!EntryNameRules::isValidEntryName(text) || EntryNameRules::isInternalName(text)) return Cancel{};
    if (text == original) return Unchanged{};
    return Commit{text};
}

namespace RenameKeyRouting {

std::optional<RenameEditAction> action(const commands::KeyChord& chord) {
    using commands::Modifier;
    if (chord.modifiers() != commands::ModifierSet{Modifier::command}) return std::nullopt;
    if (chord.key().kind() != commands::KeyKind::character) return std::nullopt;
    const std::string& c = chord.key().characterText();
    if (c == "a") return RenameEditAction::selectAll;
    if (c == "c") return RenameEditAction::copy;
    if (c == "v") return RenameEditAction::paste;
    if (c == "x") return RenameEditAction::cut;
    if (c == "z") return RenameEditAction::undo;
    return std::nullopt;
}

}  // namespace RenameKeyRouting

}  // namespace zorvik::paneui
