#include "Commands/Pane/PaneErrorModel.h"
#include "Commands/SummaryText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace zorvik::commands;
using namespace zorvik::filekitcore;
using Kind = PaneErrorModel::Kind;

namespace ZORVIK_UNITY_ID {

const std::string localDenied =
    "Zorvik darf diesen Ordner nicht lesen. Die Zugriffsrechte, der Eigentümer oder die Zugriffslisten (ACLs) des "
    "Ordners erlauben es Ihrem Benutzerkonto nicht (prüfbar mit „ls -ld“ im Terminal oder in den Eigenschaften des "
    "Ordners in der Dateiverwaltung). Lassen Sie die Rechte ändern, etwa vom Eigentümer des Ordners, oder öffnen Sie "
    "den Ordner als ein Benutzer, der ihn lesen darf, und versuchen Sie es erneut.";
const std::string serverDenied = "Der Server erlaubt diesem Benutzer das Lesen dieses Ordners nicht.";

TEST(PaneErrorModel, KindTitleAndMessageByErrnoAndEndpoint) {
    const FSPath local = FSPath::local("/srv/data");
    const FSPath server(FSEndpoint::sftp(SFTPConnectionID()), "/home/u");
    const FSPath archive(FSEndpoint::archive(ArchiveID()), "/inner");

    struct Case {
        std::int32_t errnoValue;
        FSPath path;
        Kind kind;
        std::string title;
        std::string message;
    };
    const Case cases[] = {
        {EACCES, local, Kind::accessDenied, "Zugriff verweigert", localDenied},
        {EPERM, local, Kind::accessDenied, "Zugriff verweigert", localDenied},
        {EACCES, server, Kind::accessDenied, "Zugriff verweigert", serverDenied},
        {EPERM, server, Kind::accessDenied, "Zugriff verweigert", serverDenied},
        {EACCES, archive, Kind::accessDenied, "Zugriff verweigert", serverDenied},
        {ENOENT, local, Kind::notFound, "Ordner nicht gefunden", "Mit Rücktaste zurück zum vorherigen Ordner."},
        {ENOTDIR, server, Kind::notADirectory, "Kein Ordner", "Dieser Eintrag ist kein Ordner."},
        {EIO, local, Kind::unreadable, "Ordner nicht lesbar",
         "Fehler " + std::to_string(EIO) + ": Lese- oder Schreibfehler des Datenträgers"},
        {ETIMEDOUT, server, Kind::unreadable, "Ordner nicht lesbar",
         "Fehler " + std::to_string(ETIMEDOUT) + ": Keine Antwort innerhalb der Frist"},
        {0, local, Kind::unreadable, "Ordner nicht lesbar", "Fehler 0: " + SummaryText::errnoSentence(0)},
        {-7, local, Kind::unreadable, "Ordner nicht lesbar", "Fehler -7: " + SummaryText::errnoSentence(-7)},
    };
    for (const auto& c : cases) {
        const PaneErrorModel model(c.errnoValue, c.path);
        EXPECT_EQ(model.kind, c.kind) << c.errnoValue;
        EXPECT_EQ(model.path, c.path);
        EXPECT_EQ(model.title, c.title) << c.errnoValue;
        EXPECT_EQ(model.message, c.message) << c.errnoValue;
        // No settings page to open on this platform, whatever the failure.
        EXPECT_FALSE(model.showsSystemSettings());
    }
}

TEST(PaneErrorModel, EqualInputsGiveEqualValues) {
    const FSPath path = FSPath::local("/a");
    EXPECT_EQ(PaneErrorModel(EIO, path), PaneErrorModel(EIO, path));
    EXPECT_EQ(std::hash<PaneErrorModel>{}(PaneErrorModel(EIO, path)), std::hash<PaneErrorModel>{}(PaneErrorModel(EIO, path)));
    EXPECT_NE(PaneErrorModel(EIO, path), PaneErrorModel(EIO, FSPath::local("/b")));
}

TEST(SummaryText, ErrnoSentencesInGermanWithTheSystemsMessageAsLastResort) {
    EXPECT_EQ(SummaryText::errnoSentence(ENOSPC), "Kein Platz mehr auf dem Zieldatenträger");
    EXPECT_EQ(SummaryText::errnoSentence(EACCES), "Keine Berechtigung");
    EXPECT_EQ(SummaryText::errnoSentence(ECANCELED), "Abgebrochen");
    EXPECT_EQ(SummaryText::errnoSentence(ENOTSUP), "Vorgang wird hier nicht unterstützt");
    EXPECT_EQ(SummaryText::errnoSentence(EMLINK), std::string(std::strerror(EMLINK)));
}

}  // namespace ZORVIK_UNITY_ID
