#include "PaneUI/Terminal/TerminalHeadTexts.h"

#include "FileKitCore/Paths/FSPath.h"

#include <gtest/gtest.h>

using namespace zorvik;
using namespace zorvik::paneui;
namespace Texts = zorvik::paneui::TerminalHeadTexts;
using terminal::IntegrationState;
using terminal::RemoteFollowReason;
using terminal::RemoteFollowStatus;

namespace ZORVIK_UNITY_ID {

const std::string noHooks = "Die Shell läuft ohne Zorvik-Hooks; nur die Richtung Shell → Seite funktioniert. Ein "
                            "Neustart des Terminals versucht es erneut.";
const std::string bothWays = "Die Shell folgt der aktiven Seite und umgekehrt.";
const std::string serverFollows = "Die Sitzung folgt der aktiven Seite.";
const std::string unreachableTip =
    "Die Shell auf dem Server steht in einem Ordner, den Zorvik nicht zuordnen oder per SFTP öffnen kann. Die Seite "
    "bleibt, wo sie ist. Der nächste Ordnerwechsel in der Shell folgt wieder. Ordner außerhalb der Pfade der "
    "Verbindung ordnet „Ordner auf dem Server“ im Verbindungsformular zu.";
const std::string missedTip =
    "Die Shell auf dem Server konnte nicht in den Ordner der Seite wechseln (er fehlt dort oder ist nicht betretbar) "
    "und bleibt, wo sie ist. Der nächste Ordnerwechsel folgt wieder.";

TEST(TerminalHeadTexts, LocalShellRows) {
    struct Row {
        bool paused, byArchive;
        IntegrationState integration;
        std::optional<LocalFollowState> follow;
        ThemeRole role;
        std::string text, tooltip;
    };
    const std::string archive =
        "Die aktive Seite steht in einem Archiv. Die Shell bleibt lokal und folgt nicht.";
    const std::string server = "Die aktive Seite liegt auf einem Server. Die Shell bleibt lokal und folgt nicht. „Im "
                               "Terminal öffnen“ startet dafür eine Server-Lasche.";
    const Row rows[] = {
        {true, true, IntegrationState::active, LocalFollowState::follows, ThemeRole::hidden, "Kopplung ruht", archive},
        {true, false, IntegrationState::pending, std::nullopt, ThemeRole::hidden, "Kopplung ruht", server},
        {false, true, IntegrationState::active, LocalFollowState::follows, ThemeRole::success, "Folgt", bothWays},
        {false, false, IntegrationState::active, LocalFollowState::waits, ThemeRole::hidden, "Wartet",
         "Zorvik sendet vorerst kein cd an die Shell. Läuft ein Befehl oder steht etwas in der Zeile, gibt es frei, "
         "sobald der Befehl endet oder die Zeile leer ist. Die Shell meldet ihre Ordner weiter an die Seite."},
        {false, false, IntegrationState::active, std::nullopt, ThemeRole::success, "Integration aktiv", bothWays},
        {false, false, IntegrationState::pending, LocalFollowState::follows, ThemeRole::hidden, "ohne Integration",
         noHooks},
        {false, false, IntegrationState::fallback, std::nullopt, ThemeRole::hidden, "ohne Integration", noHooks},
        {false, false, IntegrationState::active, LocalFollowState::folderUnknown, ThemeRole::hidden, "Ordner unbekannt",
         "Die Shell hat einen Ordner gemeldet, den Zorvik nicht lesen konnte. Zorvik sendet kein cd an die Shell, die "
         "Seite bleibt, wo sie ist, und eingefügte Namen tragen ihren vollen Pfad. Die nächste Ordnermeldung der Shell "
         "gibt frei."},
        {false, false, IntegrationState::active, LocalFollowState::paneShowsList, ThemeRole::hidden, "Kopplung ruht",
         "Die aktive Seite zeigt einen Vergleich oder eine Ergebnisliste und folgt der Shell nicht. Zeigt sie wieder "
         "einen Ordner, geht sie dorthin, wo die Shell inzwischen steht."},
        {false, false, IntegrationState::fallback, LocalFollowState::polled, ThemeRole::hidden, "ohne Integration",
         "Im Terminal läuft eine Shell ohne Zorvik-Hooks (etwa nach exec sh oder in einer weiteren Shell). Zorvik fragt "
         "ihren Ordner regelmäßig ab; nur die Richtung Shell → Seite funktioniert. Melden sich die Hooks wieder, folgen "
         "Shell und Seite einander wie zuvor."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Texts::localShell(row.paused, row.byArchive, row.integration, row.follow),
                  (Texts::Presentation{row.role, row.text, row.tooltip}));
    }
}

TEST(TerminalHeadTexts, ServerRows) {
    const auto display = [](RemoteFollowStatus status) { return ServerFollowDisplay{status, {}, {}, false, false, false}; };
    struct Row {
        const char* name;
        ServerFollowDisplay display;
        ThemeRole role;
        std::string text, tooltip;
    };
    ServerFollowDisplay ended = display(RemoteFollowStatus::follows());
    ended.sessionEnded = ended.unreachable = true;
    ended.pathPrefix = "/volume1";
    // A `never` status shows its reason's row, whatever the flags and paths say.
    const auto flagged = [&](RemoteFollowReason reason) {
        ServerFollowDisplay d = display(RemoteFollowStatus::never(reason));
        d.unreachable = d.cdMissed = true;
        d.pathPrefix = "/volume1";
        d.serverPath = "/volume1/homes";
        return d;
    };
    ServerFollowDisplay unreachable = display(RemoteFollowStatus::follows());
    unreachable.unreachable = true;
    ServerFollowDisplay missed = display(RemoteFollowStatus::waits());
    missed.unreachable = missed.cdMissed = true;
    ServerFollowDisplay pathOnly = display(RemoteFollowStatus::follows());
    pathOnly.serverPath = "/srv";
    ServerFollowDisplay prefixed = display(RemoteFollowStatus::follows());
    prefixed.pathPrefix = "/volume1";
    ServerFollowDisplay both = prefixed;
    both.serverPath = "/volume1/homes/anna";
    ServerFollowDisplay prefixedUnreachable = unreachable;
    prefixedUnreachable.pathPrefix = "/volume1";
    prefixedUnreachable.serverPath = "/x";

    const Row rows[] = {
        {"ended", ended, ThemeRole::hidden, "Verbindung beendet",
         "Die Sitzung ist beendet. Zorvik sendet nichts mehr; „Neu verbinden“ in der Lasche startet sie neu."},
        {"unsupported", flagged(RemoteFollowReason::unsupportedShell), ThemeRole::hidden,
         "Folgen nicht möglich: Shell auf dem Server wird nicht unterstützt",
         "Die Shell auf dem Server ist weder zsh noch bash. Die Sitzung läuft, folgt aber nicht."},
        {"paths differ", flagged(RemoteFollowReason::pathsDiffer), ThemeRole::hidden,
         "Folgen nicht möglich: Pfade auf dem Server weichen ab",
         "Die Ordner der SFTP-Ansicht passen nicht zu denen der Shell, die Sitzung folgt nicht. Abhilfe bei einem "
         "gespeicherten Server: „Gehe zu › Mit Server verbinden…“, den Server wählen und unter „Ordner auf dem "
         "Server“ eintragen, welcher Ordner in Zorvik welcher auf dem Server ist. Schnellverbindungen und Einträge "
         "aus ~/.ssh/config haben keine Zuordnung."},
        {"switched off", flagged(RemoteFollowReason::switchedOff), ThemeRole::hidden, "Folgen aus",
         "Einstellungen › Terminal › „Server-Sitzung und Seite folgen einander“ ist aus. Zorvik schreibt nicht in "
         "diese Lasche und bewegt keine Seite nach dieser Shell."},
        {"follows", display(RemoteFollowStatus::follows()), ThemeRole::success, "Folgt", serverFollows},
        {"waits", display(RemoteFollowStatus::waits()), ThemeRole::hidden, "Wartet",
         "Zorvik sendet vorerst nichts. Läuft ein Programm (auch ein Vollbildprogramm) oder meldet sich die Sitzung "
         "noch, gibt es frei, sobald das Programm endet oder die Sitzung bereit ist. Steht etwas in der Zeile oder "
         "wurde seit dem letzten Befehl getippt (etwa die Antwort auf die Host-Key-Frage), gibt Enter auf leerer "
         "Zeile oder der nächste Befehl frei."},
        {"unreachable", unreachable, ThemeRole::hidden, "Ordner nicht in Zorvik erreichbar", unreachableTip},
        {"cd missed", missed, ThemeRole::hidden, "Ordner nicht in Zorvik erreichbar", missedTip},
        {"server path alone", pathOnly, ThemeRole::success, "Folgt", serverFollows},
        {"prefix", prefixed, ThemeRole::success, "Folgt",
         serverFollows + " Pfade werden mit dem Vorsatz /volume1 umgerechnet."},
        {"prefix and path", both, ThemeRole::success, "Folgt",
         serverFollows + " Pfade werden mit dem Vorsatz /volume1 umgerechnet. Pfad auf dem Server: /volume1/homes/anna"},
        {"unreachable with prefix", prefixedUnreachable, ThemeRole::hidden, "Ordner nicht in Zorvik erreichbar",
         unreachableTip + " Pfade werden mit dem Vorsatz /volume1 umgerechnet. Pfad auf dem Server: /x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Texts::server(row.display), (Texts::Presentation{row.role, row.text, row.tooltip}));
    }
}

TEST(TerminalHeadTexts, CapsulesTabInfoAndButtonTooltips) {
    EXPECT_EQ(Texts::offerTitle("nas.local"), "In anderer Seite öffnen: nas.local");
    EXPECT_EQ(Texts::offerTooltip(), "Öffnet den Rechner per SFTP in der anderen Seite. Die Shell bleibt unberührt.");
    EXPECT_EQ(Texts::openServerTabTitle("nas.local"), "Server-Lasche für nas.local öffnen");
    // Names are shown as given, markup and all.
    EXPECT_EQ(Texts::openServerTabTitle("<b>x</b>"), "Server-Lasche für <b>x</b> öffnen");

    terminal::PaneNames names;
    names.other = "/home/anna";
    names.right = "/tmp";
    names.inArchive = {U'l'};
    EXPECT_EQ(Texts::paneNameLines(names),
              "~o: /home/anna\n~l: kein lokaler Ordner (Archiv)\n~r: /tmp");
    EXPECT_EQ(Texts::paneNameLines(terminal::PaneNames::none()),
              "~o: kein lokaler Ordner\n~l: kein lokaler Ordner\n~r: kein lokaler Ordner");

    EXPECT_EQ(Texts::focusHintLine(""), "");
    EXPECT_EQ(Texts::focusHintLine("Strg+<"), "\nFokus ins Terminal: Strg+<");

    const auto home = filekitcore::FSPath::local("/home/anna");
    const auto relative = filekitcore::FSPath::local("projekte/zorvik");
    EXPECT_EQ(Texts::tabInfo("Terminal", "", home, names, ""), "Terminal\n~o: /home/anna\n~l: kein lokaler Ordner (Archiv)\n~r: /tmp");
    EXPECT_EQ(Texts::tabInfo("Terminal", "bash", std::nullopt, std::nullopt, "Strg+<"),
              "bash\nFokus ins Terminal: Strg+<");
    EXPECT_EQ(Texts::tabInfo("Terminal", "zsh", home, std::nullopt, ""), "zsh – /home/anna");
    EXPECT_EQ(Texts::tabInfo("Terminal", "zsh", relative, std::nullopt, ""), "zsh – projekte/zorvik");

    EXPECT_EQ(Texts::addLocalTabTooltip(""), "Neue Terminal-Lasche");
    EXPECT_EQ(Texts::addLocalTabTooltip("Strg+Umschalt+T"), "Neue Terminal-Lasche (Strg+Umschalt+T)");
    EXPECT_EQ(Texts::clearTooltip(""), "Terminal leeren");
    EXPECT_EQ(Texts::clearTooltip("Strg+K"), "Terminal leeren (Strg+K)");
    EXPECT_EQ(Texts::collapseTooltip(""), "Einklappen – Shell läuft weiter");
    EXPECT_EQ(Texts::collapseTooltip("Strg+J"), "Einklappen – Shell läuft weiter (Strg+J)");
}

}  // namespace ZORVIK_UNITY_ID
