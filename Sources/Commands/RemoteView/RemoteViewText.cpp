#include "Commands/RemoteView/RemoteViewText.h"

#include "Commands/ArchiveBook.h"
#include "Commands/Archives/ArchiveNameText.h"
#include "Commands/Archives/ArchivePasswordGate.h"
#include "Commands/ErrorReasonText.h"
#include "Commands/Keymap/ChordGlyphText.h"
#include "Commands/Localization.h"
#include "Commands/RemoteView/RemoteViewCache.h"
#include "Commands/SummaryText.h"

namespace zorvik::commands {

std::string RemoteViewError::describe() const {
    switch (kind) {
    case Kind::notEnoughSpace:
        return "not enough space: " + std::to_string(needed) + " needed, " + std::to_string(free) + " free";
    case Kind::fileIsChanging:
        return "file is changing";
    case Kind::linkUnresolvable:
        return "link unresolvable";
    case Kind::notAFile:
        return "not a file";
    }
    return "remote view error";
}

namespace RemoteViewText {

std::string jobTitle(const std::string& name) { return localized({"Lade %@ zum Ansehen", {name}}); }
std::string unavailable() { return localized("Server-Dateien lassen sich gerade nicht ansehen."); }
std::string fileIsChanging() { return localized("Die Datei ändert sich gerade."); }
std::string linkUnresolvable() { return localized("Verweis lässt sich nicht öffnen"); }

std::string failed(const std::string& name, const std::string& reason) {
    if (reason.empty()) return localized({"%@ ließ sich nicht laden.", {displayName(name)}});
    return localized({"%@ ließ sich nicht laden: %@", {displayName(name), reason}});
}

std::string notEnoughSpace(const std::string& name, const std::string& needed, const std::string& free) {
    return localized({"Für %@ fehlt Platz: %@ nötig, %@ frei.", {displayName(name), needed, free}});
}

std::string stageInUse(const std::string& name) {
    return localized(
        {"Ein laufender Auftrag liest noch aus „%@“. Neu laden geht, wenn er fertig ist.", {displayName(name)}});
}

std::string tooLargeForQuickLook() {
    return localized(LocalizationValue("Zu groß für die Schnellansicht. Mit %@ öffnen.",
                                       {ChordGlyphText::keyText(Key::named(KeyKind::return_))}));
}
std::string notAFile(const std::string& name) { return localized({"%@ ist keine Datei.", {displayName(name)}}); }

std::string confirmTitle(const std::string& name, const std::string& size, const std::string& server) {
    return localized({"%@ ist %@ groß und liegt auf %@. Zum Ansehen herunterladen?", {displayName(name), size, server}});
}

std::string confirmTitleForCount(const std::string& count, const std::string& size, const std::string& server) {
    return localized({"%@ sind zusammen %@ groß und liegen auf %@. Zum Ansehen herunterladen?", {count, size, server}});
}

std::string message(const filekitcore::AnyError& error, const std::string& name) {
    if (const auto* check = error.as<ArchiveServerCheckFailure>())
        return ArchivePasswordGate::serverCheckText(check->error, name);
    if (const auto* view = error.as<RemoteViewError>()) {
        switch (view->kind) {
        case RemoteViewError::Kind::notEnoughSpace:
            return notEnoughSpace(name, SummaryText::bytes(view->needed), SummaryText::bytes(view->free));
        case RemoteViewError::Kind::fileIsChanging:
            return fileIsChanging();
        case RemoteViewError::Kind::linkUnresolvable:
            return linkUnresolvable();
        case RemoteViewError::Kind::notAFile:
            return failed(name);
        }
    }
    if (auto e = error.errnoValue()) return failed(name, ErrorReasonText::reason(*e, ""));
    return failed(name);
}

}  // namespace RemoteViewText

namespace ArchiveViewText {

std::string blocked(Block block, const std::string& name) {
    const std::vector<std::string> args{displayName(name)};
    switch (block) {
    case Block::unsafeName:
        return localized({"„%@“ hat einen unsicheren Namen und lässt sich nicht ansehen.", args});
    case Block::special:
        return localized({"„%@“ ist eine Gerätedatei, ein FIFO oder ein Socket und lässt sich nicht ansehen.", args});
    case Block::notExtractable:
        return localized({"„%@“ lässt sich nicht aus dem Archiv lesen.", args});
    }
    return {};
}

std::string quarantineNotSet(const std::string& name) {
    return localized({"„%@“ wurde nicht geöffnet: Die Quarantäne ließ sich nicht setzen.", {displayName(name)}});
}

std::string f3Card() { return localized("Im Archiv mit F3 ansehen"); }

std::string confirmTitle(const std::string& name, const std::string& size, const std::string& archive) {
    return localized({"„%@“ ist %@ groß und liegt im Archiv „%@“. Zum Ansehen entpacken?",
                      {displayName(name), size, displayName(archive)}});
}

std::string confirmTitleForCount(const std::string& count, const std::string& size, const std::string& archive) {
    return localized({"%@ sind zusammen %@ groß und liegen im Archiv „%@“. Zum Ansehen entpacken?",
                      {count, size, displayName(archive)}});
}

}  // namespace ArchiveViewText

}  // namespace zorvik::commands
