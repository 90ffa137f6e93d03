#include "Commands/SummaryText.h"

#include <cerrno>
#include <cstring>

namespace zorvik::commands::SummaryText {

std::string errnoSentence(std::int32_t e) {
    switch (e) {
        case ENOSPC: return "Kein Platz mehr auf dem Zielvolume";
        case EPERM:
        case EACCES: return "Keine Berechtigung";
        case ENOENT: return "Ordner oder Eintrag nicht gefunden";
        case EBUSY: return "Eintrag wird gerade benutzt";
        case EEXIST: return "Eintrag mit diesem Namen existiert bereits";
        case EINVAL: return "Ungültiger Name oder Vorgang";
        case EROFS: return "Volume ist schreibgeschützt";
        case ENAMETOOLONG: return "Name zu lang";
        case ENOTEMPTY: return "Ordner ist nicht leer";
        case EINTR: return "Vorgang unterbrochen";
        case EIO: return "Lese- oder Schreibfehler des Datenträgers";
        case ENXIO:
        case ENODEV: return "Gerät nicht verfügbar";
        case EDEADLK: return "Gegenseitige Sperre erkannt";
        case EXDEV: return "Ziel liegt auf einem anderen Volume";
        case ENOTDIR: return "Eintrag ist kein Ordner";
        case EAGAIN: return "Vorübergehend nicht verfügbar";
        case ENOTSUP: return "Vorgang wird hier nicht unterstützt";
        case ENETDOWN: return "Netzwerk nicht verfügbar";
        case ENOTCONN: return "Verbindung getrennt";
        case ETIMEDOUT: return "Keine Antwort innerhalb der Frist";
        case ELOOP: return "Zu viele verschachtelte Verweise";
        case EHOSTDOWN: return "Gegenstelle nicht erreichbar";
        case EDQUOT: return "Speicherkontingent überschritten";
        case ESTALE: return "Der Eintrag auf dem Netzwerk-Volume ist veraltet";
        case ECANCELED: return "Abgebrochen";
        default: break;
    }
    char buffer[256];
    // GNU strerror_r returns the message, in the buffer or in static storage.
    return std::string(strerror_r(e, buffer, sizeof buffer));
}

}  // namespace zorvik::commands::SummaryText
