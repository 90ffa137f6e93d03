#include "PaneUI/Terminal/TerminalHeadTexts.h"

#include "FileKitCore/Paths/FSPath.h"
#include "PaneUI/Themes/PaneUIText.h"

namespace zorvik::paneui::TerminalHeadTexts {

namespace {

using terminal::IntegrationState;
using terminal::RemoteFollowReason;
using terminal::RemoteFollowStatus;

std::string text(const char* key) { return paneUIResolved(commands::LocalizationValue(key)); }
std::string text(const char* key, std::string value) {
    return paneUIResolved(commands::LocalizationValue(key, {std::move(value)}));
}

Presentation make(ThemeRole role, const char* status, const char* tooltip) {
    return {role, text(status), text(tooltip)};
}

std::string withHint(const char* key, std::string_view hint) {
    std::string out = text(key);
    if (!hint.empty()) out += " (" + std::string(hint) + ")";
    return out;
}

}  // namespace

Presentation localShell(bool couplingPaused, bool pausedByArchive, IntegrationState integration,
                        std::optional<LocalFollowState> localFollow) {
    if (couplingPaused && pausedByArchive)
        return make(ThemeRole::hidden, "Kopplung ruht",
                    "Die aktive Seite steht in einem Archiv. Die Shell bleibt lokal und folgt nicht.");
    if (couplingPaused)
        return make(ThemeRole::hidden, "Kopplung ruht",
                    "Die aktive Seite liegt auf einem Server. Die Shell bleibt lokal und folgt nicht. "
                    "„Im Terminal öffnen“ startet dafür eine Server-Lasche.");
    if (localFollow == LocalFollowState::paneShowsList)
        return make(ThemeRole::hidden, "Kopplung ruht",
                    "Die aktive Seite zeigt einen Vergleich oder eine Ergebnisliste und folgt der Shell nicht. "
                    "Zeigt sie wieder einen Ordner, geht sie dorthin, wo die Shell inzwischen steht.");
    if (integration == IntegrationState::active) {
        if (localFollow == LocalFollowState::folderUnknown)
            return make(ThemeRole::hidden, "Ordner unbekannt",
                        "Die Shell hat einen Ordner gemeldet, den Zorvik nicht lesen konnte. Zorvik sendet kein cd "
                        "an die Shell, die Seite bleibt, wo sie ist, und eingefügte Namen tragen ihren vollen Pfad. "
                        "Die nächste Ordnermeldung der Shell gibt frei.");
        if (localFollow == LocalFollowState::waits)
            return make(ThemeRole::hidden, "Wartet",
                        "Zorvik sendet vorerst kein cd an die Shell. Läuft ein Befehl oder steht etwas in der "
                        "Zeile, gibt es frei, sobald der Befehl endet oder die Zeile leer ist. Die Shell meldet "
                        "ihre Ordner weiter an die Seite.");
        return make(ThemeRole::success, localFollow ? "Folgt" : "Integration aktiv",
                    "Die Shell folgt der aktiven Seite und umgekehrt.");
    }
    if (localFollow == LocalFollowState::polled)
        return make(ThemeRole::hidden, "ohne Integration",
                    "Im Terminal läuft eine Shell ohne Zorvik-Hooks (etwa nach exec sh oder in einer weiteren "
                    "Shell). Zorvik fragt ihren Ordner regelmäßig ab; nur die Richtung Shell → Seite funktioniert. "
                    "Melden sich die Hooks wieder, folgen Shell und Seite einander wie zuvor.");
    return make(ThemeRole::hidden, "ohne Integration",
                "Die Shell läuft ohne Zorvik-Hooks; nur die Richtung Shell → Seite funktioniert. Ein Neustart "
                "des Terminals versucht es erneut.");
}

Presentation server(const ServerFollowDisplay& display) {
    if (display.sessionEnded)
        return make(ThemeRole::hidden, "Verbindung beendet",
                    "Die Sitzung ist beendet. Zorvik sendet nichts mehr; „Neu verbinden“ in der Lasche startet "
                    "sie neu.");
    Presentation p;
    switch (display.status.kind) {
        case RemoteFollowStatus::Kind::never:
            switch (display.status.reason) {
                case RemoteFollowReason::unsupportedShell:
                    return make(ThemeRole::hidden,
                                "Folgen nicht möglich: Shell auf dem Server wird nicht unterstützt",
                                "Die Shell auf dem Server ist weder zsh noch bash. Die Sitzung läuft, folgt aber "
                                "nicht.");
                case RemoteFollowReason::pathsDiffer:
                    return make(ThemeRole::hidden, "Folgen nicht möglich: Pfade auf dem Server weichen ab",
                                "Die Ordner der SFTP-Ansicht passen nicht zu denen der Shell, die Sitzung folgt "
                                "nicht. Abhilfe bei einem gespeicherten Server: „Gehe zu › Mit Server "
                                "verbinden…“, den Server wählen und unter „Ordner auf dem Server“ eintragen, "
                                "welcher Ordner in Zorvik welcher auf dem Server ist. Schnellverbindungen und "
                                "Einträge aus ~/.ssh/config haben keine Zuordnung.");
                case RemoteFollowReason::switchedOff:
                    return make(ThemeRole::hidden, "Folgen aus",
                                "Einstellungen › Terminal › „Server-Sitzung und Seite folgen einander“ ist aus. "
                                "Zorvik schreibt nicht in diese Lasche und bewegt keine Seite nach dieser Shell.");
            }
            return make(ThemeRole::hidden, "Folgen aus", "");
        case RemoteFollowStatus::Kind::follows:
            p = make(ThemeRole::success, "Folgt", "Die Sitzung folgt der aktiven Seite.");
            break;
        case RemoteFollowStatus::Kind::waits:
            p = make(ThemeRole::hidden, "Wartet",
                     "Zorvik sendet vorerst nichts. Läuft ein Programm (auch ein Vollbildprogramm) oder meldet "
                     "sich die Sitzung noch, gibt es frei, sobald das Programm endet oder die Sitzung bereit ist. "
                     "Steht etwas in der Zeile oder wurde seit dem letzten Befehl getippt (etwa die Antwort auf "
                     "die Host-Key-Frage), gibt Enter auf leerer Zeile oder der nächste Befehl frei.");
            break;
    }
    if (display.unreachable || display.cdMissed) {
        p.color = ThemeRole::hidden;
        p.text = text("Ordner nicht in Zorvik erreichbar");
        p.tooltip = display.cdMissed
                        ? text("Die Shell auf dem Server konnte nicht in den Ordner der Seite wechseln (er fehlt "
                               "dort oder ist nicht betretbar) und bleibt, wo sie ist. Der nächste Ordnerwechsel "
                               "folgt wieder.")
                        : text("Die Shell auf dem Server steht in einem Ordner, den Zorvik nicht zuordnen oder per "
                               "SFTP öffnen kann. Die Seite bleibt, wo sie ist. Der nächste Ordnerwechsel in der "
                               "Shell folgt wieder. Ordner außerhalb der Pfade der Verbindung ordnet „Ordner auf "
                               "dem Server“ im Verbindungsformular zu.");
    }
    if (display.pathPrefix) {
        p.tooltip += " " + text("Pfade werden mit dem Vorsatz %@ umgerechnet.", *display.pathPrefix);
        if (display.serverPath) p.tooltip += " " + text("Pfad auf dem Server: %@", *display.serverPath);
    }
    return p;
}

std::string offerTitle(std::string_view host) { return text("In anderer Seite öffnen: %@", std::string(host)); }

std::string offerTooltip() {
    return text("Öffnet den Rechner per SFTP in der anderen Seite. Die Shell bleibt unberührt.");
}

std::string openServerTabTitle(std::string_view host) {
    return text("Server-Lasche für %@ öffnen", std::string(host));
}

std::string paneNameLines(const terminal::PaneNames& names) {
    const auto line = [&](const char* label, char32_t letter, const std::optional<std::string>& name) {
        if (name) return std::string(label) + ": " + *name;
        return std::string(label) +
               (names.inArchive.contains(letter) ? text(": kein lokaler Ordner (Archiv)") : text(": kein lokaler Ordner"));
    };
    return line("~o", U'o', names.other) + "\n" + line("~l", U'l', names.left) + "\n" + line("~r", U'r', names.right);
}

std::string focusHintLine(std::string_view shortcut) {
    if (shortcut.empty()) return {};
    return "\n" + text("Fokus ins Terminal: %@", std::string(shortcut));
}

std::string tabInfo(std::string_view tabLabel, std::string_view shellName,
                    const std::optional<filekitcore::FSPath>& directory,
                    const std::optional<terminal::PaneNames>& paneNames, std::string_view focusShortcut) {
    std::string out;
    if (shellName.empty()) {
        out = tabLabel;
    } else if (!directory) {
        out = shellName;
    } else {
        out = std::string(shellName) + " – " + directory->posix();
    }
    if (paneNames) out += "\n" + paneNameLines(*paneNames);
    return out + focusHintLine(focusShortcut);
}

std::string addLocalTabTooltip(std::string_view hint) { return withHint("Neue Terminal-Lasche", hint); }
std::string clearTooltip(std::string_view hint) { return withHint("Terminal leeren", hint); }
std::string collapseTooltip(std::string_view hint) { return withHint("Einklappen – Shell läuft weiter", hint); }

}  // namespace zorvik::paneui::TerminalHeadTexts
