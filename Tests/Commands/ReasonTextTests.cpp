#include "Commands/Keymap/ChordBlockReason.h"
#include "Commands/CommandID.h"
#include "Commands/ErrorReasonText.h"
#include "Commands/Localization.h"

#include "FileKitCore/Paths/FSPath.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cerrno>
#include <map>

using namespace zorvik::commands;
using zorvik::filekitcore::FSPath;
using Facts = ChordBlockReason::Facts;

TEST(ChordBlockReason, FirstMatchingRuleWins) {
    struct Row {
        const char* what;
        CommandID id;
        Facts facts;
        bool marksArriving;
        std::string text;
    };
    const Facts empty{.selectionEmpty = true};
    const Row rows[] = {
        {"marks arriving", CommandID::copy, empty, true,
         "Die Auswahl wird noch gelesen. Versuchen Sie es gleich noch einmal."},
        {"nothing selected", CommandID::copy, empty, false, "Nichts ausgewählt."},
        {"preview before failed listing", CommandID::copy,
         {.quickViewOnActiveSide = true, .sourceListingFailed = true}, false, "Auf dieser Seite steht die Vorschau."},
        {"editor", CommandID::reload, {.quickViewOnActiveSide = true, .editorOnActiveSide = true}, false,
         "Auf dieser Seite ist der Editor geöffnet."},
        {"preview does not block quick look", CommandID::quickLook, {.quickViewOnActiveSide = true}, false,
         "Übersicht ist gerade nicht möglich."},
        {"failed listing", CommandID::markAll, {.sourceListingFailed = true}, false,
         "Dieser Ordner lässt sich nicht lesen."},
        {"new folder in a result list", CommandID::makeDirectory, {.sourceIsVirtual = true}, false,
         "In einer Trefferliste ist das nicht möglich."},
        {"edit a folder", CommandID::edit, {.singleTargetIsDirectory = true}, false,
         "Ordner lassen sich nicht im Editor öffnen."},
        {"virtual target first", CommandID::move, {.targetIsVirtual = true, .targetListingFailed = true}, false,
         "Eine Trefferliste kann kein Ziel sein."},
        {"failed target", CommandID::copy, {.targetListingFailed = true}, false,
         "Der Zielordner lässt sich nicht lesen."},
        {"no trash", CommandID::trash, {.supportsTrash = false}, false, "Dieser Datenträger hat keinen Papierkorb."},
        {"trash otherwise", CommandID::trash, {}, false, "Übersicht ist gerade nicht möglich."},
        {"no undo", CommandID::undo, {}, false, "Nichts zum Rückgängigmachen."},
        {"anything else", CommandID::switchPane, empty, true, "Übersicht ist gerade nicht möglich."},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ChordBlockReason::text(row.id, "Übersicht", row.facts, row.marksArriving), row.text) << row.what;
}

TEST(ErrorReasonText, ReasonsForErrorNumbers) {
    EXPECT_EQ(ErrorReasonText::plainText(ENOTEMPTY), (ErrorReasonText::PlainText{"Ordner ist nicht leer", "ENOTEMPTY"}));
    EXPECT_EQ(ErrorReasonText::plainText(EIO), std::nullopt);

    EXPECT_EQ(ErrorReasonText::reason(EACCES, "Keine Berechtigung"), "Keine Berechtigung");
    EXPECT_EQ(ErrorReasonText::reason(EACCES, "Kopieren gescheitert"), "Keine Berechtigung");
    EXPECT_EQ(ErrorReasonText::reason(EIO, "Keine Berechtigung"), "Lese- oder Schreibfehler des Datenträgers");
    EXPECT_EQ(ErrorReasonText::reason(EBADF, ""), std::string(std::strerror(EBADF)) + " (Fehler " + std::to_string(EBADF) + ")");

    EXPECT_EQ(ErrorReasonText::saveReason(EIO), "Lese- oder Schreibfehler des Datenträgers");
    EXPECT_EQ(ErrorReasonText::saveReason(ESTALE), "Der Eintrag in der Netzwerkfreigabe ist veraltet");
    EXPECT_EQ(ErrorReasonText::saveReason(ENOENT), "Ordner oder Eintrag nicht gefunden");

    EXPECT_EQ(ErrorReasonText::trashRestoreHint(std::nullopt), std::nullopt);
    EXPECT_EQ(ErrorReasonText::trashRestoreHint(ENOENT), std::nullopt);
    auto hint = ErrorReasonText::trashRestoreHint(EPERM);
    ASSERT_TRUE(hint.has_value());
    EXPECT_EQ(*hint, "Die Zugriffsrechte erlauben Zorvik nicht, die Datei aus dem Papierkorb zurückzulegen. Prüfen "
                     "Sie die Rechte des Papierkorbs und des ursprünglichen Ordners (mit „ls -ld“) oder legen Sie "
                     "die Datei mit der Dateiverwaltung zurück („Wiederherstellen“).");
    EXPECT_EQ(ErrorReasonText::trashRestoreHint(EACCES), hint);
}

TEST(ErrorReasonText, DetailLines) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(ErrorReasonText::detailLines("T", std::nullopt, FSPath::local("a/b"), "Hinweis"), (Lines{"a/b", "Hinweis"}));
    EXPECT_EQ(ErrorReasonText::detailLines("T", ENOSPC, FSPath::local("/a/b"), std::nullopt),
              (Lines{"/a/b", "Kein Platz mehr auf dem Zieldatenträger"}));
    EXPECT_TRUE(ErrorReasonText::detailLines("T", std::nullopt, std::nullopt, std::nullopt).empty());
}

namespace ZORVIK_UNITY_ID {

class FakeCatalogue final : public StringCatalogue {
public:
    std::optional<std::string> lookup(std::string_view key, std::string_view locale) const override {
        auto it = texts.find(std::string(key));
        if (locale != "en" || it == texts.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string> preferredLocalizations() const override { return {"en"}; }
    std::string currentLocale() const override { return "en"; }

    std::map<std::string, std::string> texts{{"%@ ist gerade nicht möglich.", "%@ is not possible now."},
                                             {"Name oder Pfad zu lang", "Name or path too long"}};
};

TEST(Localization, CatalogueAndPlaceholders) {
    EXPECT_EQ(fillPlaceholders("„%@“ und %lld weitere, 100%%", {"a", "2"}), "„a“ und 2 weitere, 100%");
    EXPECT_EQ(fillPlaceholders("%2$@ vor %1$@", {"a", "b"}), "b vor a");
    EXPECT_EQ(fillPlaceholders("%@ %@ %d", {"a"}), "a  %d");

    // Command titles resolve in the catalogue language, "de" without a catalogue.
    auto title = LocalizedStringResource::commands("Kopieren");
    EXPECT_EQ(title.locale, "de");

    installStringCatalogue(std::make_shared<FakeCatalogue>());
    EXPECT_EQ(ChordBlockReason::text(CommandID::help, "Hilfe", {}, false), "Hilfe is not possible now.");
    EXPECT_EQ(ErrorReasonText::reason(ENAMETOOLONG, ""), "Name or path too long");
    EXPECT_EQ(title.resolved(), "Kopieren");  // bound to "de", which the catalogue lacks
    installStringCatalogue(nullptr);
    EXPECT_EQ(ChordBlockReason::text(CommandID::help, "Hilfe", {}, false), "Hilfe ist gerade nicht möglich.");
}

}  // namespace ZORVIK_UNITY_ID
