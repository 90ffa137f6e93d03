#include "Zvik/ZvikText.h"

namespace zorvik::zvik {

namespace {

void replaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
    std::size_t at = 0;
    while ((at = text.find(placeholder, at)) != std::string::npos) {
        text.replace(at, placeholder.size(), value);
        at += value.size();
    }
}

}  // namespace

std::string_view ZvikText::rawValue(Key key) {
    switch (key) {
    case Key::notFound: return "notFound";
    case Key::unreadable: return "unreadable";
    case Key::noPaths: return "noPaths";
    case Key::listFolder: return "listFolder";
    case Key::listFailed: return "listFailed";
    case Key::listUnreadable: return "listUnreadable";
    case Key::usage: return "usage";
    case Key::localOnly: return "localOnly";
    case Key::appMissing: return "appMissing";
    case Key::noAnswer: return "noAnswer";
    case Key::handOverFailed: return "handOverFailed";
    case Key::help: return "help";
    }
    return {};
}

std::optional<ZvikText::Key> ZvikText::fromRawValue(std::string_view raw) {
    for (const Key key : allKeys)
        if (rawValue(key) == raw) return key;
    return std::nullopt;
}

const std::unordered_map<ZvikText::Key, std::string>& ZvikText::german() {
    static const std::unordered_map<Key, std::string> texts{
        {Key::notFound, "{name}: \u201E{path}\u201C gibt es nicht."},
        {Key::unreadable, "{name}: \u201E{path}\u201C nicht lesbar: {reason}"},
        {Key::noPaths, "{name}: keine Pfade."},
        {Key::listFolder, "{name}: Listenordner \u201E{path}\u201C ist nicht privat (Besitzer oder Rechte 0700)."},
        {Key::listFailed, "{name}: Liste nicht abgelegt: {reason}"},
        {Key::listUnreadable, "{name}: Eingabe nicht lesbar: {reason}"},
        {Key::usage, "Aufruf: {name} [pfad1 [pfad2]]"},
        {Key::localOnly, "{name}: nur lokale Pfade."},
        {Key::appMissing, "{name}: Zorvik nicht gefunden (zvik geh\u00F6rt neben zorvik in <Pr\u00E4fix>/bin, mit <Pr\u00E4fix>/share/zorvik/app-info.json)."},
        {Key::noAnswer, "{name}: Zorvik antwortet nicht (20 s). Die Anfrage kann noch ankommen."},
        {Key::handOverFailed, "{name}: \u00DCbergabe an Zorvik gescheitert: {reason}"},
        {Key::help,
         "Aufruf: {name} [pfad1 [pfad2]]\n"
         "        \u2026 | {name} [-0] [-o]\n"
         "\u00D6ffnet pfad1 auf der aktiven Seite von Zorvik und pfad2 auf der Gegenseite; ohne Pfad den aktuellen Ordner.\n"
         "Eine Datei \u00F6ffnet ihren Ordner mit dem Cursor auf ihr.\n"
         "Ohne Pfad und mit Eingabe aus einer Pipe oder Datei liest {name} eine Liste (eine Zeile je Pfad, mit -0 "
         "durch NUL getrennt) und zeigt sie auf der aktiven Seite, mit -o auf der Gegenseite.\n"
         "Exit: 0 \u00FCbergeben, 1 Pfad fehlt, keine Pfade oder Zorvik nicht erreichbar, 64 falscher Aufruf."},
    };
    return texts;
}

const std::unordered_map<ZvikText::Key, std::string>& ZvikText::english() {
    static const std::unordered_map<Key, std::string> texts{
        {Key::notFound, "{name}: \u201C{path}\u201D does not exist."},
        {Key::unreadable, "{name}: \u201C{path}\u201D cannot be read: {reason}"},
        {Key::noPaths, "{name}: no paths."},
        {Key::listFolder, "{name}: list folder \u201C{path}\u201D is not private (owner or mode 0700)."},
        {Key::listFailed, "{name}: list not stored: {reason}"},
        {Key::listUnreadable, "{name}: cannot read input: {reason}"},
        {Key::usage, "usage: {name} [path1 [path2]]"},
        {Key::localOnly, "{name}: local paths only."},
        {Key::appMissing, "{name}: Zorvik not found (zvik belongs beside zorvik in <prefix>/bin, with <prefix>/share/zorvik/app-info.json)."},
        {Key::noAnswer, "{name}: Zorvik does not answer (20 s). The request may still arrive."},
        {Key::handOverFailed, "{name}: hand-over to Zorvik failed: {reason}"},
        {Key::help,
         "usage: {name} [path1 [path2]]\n"
         "       \u2026 | {name} [-0] [-o]\n"
         "Opens path1 in the active pane of Zorvik and path2 on the other side; without a path, the current folder.\n"
         "A file opens its folder with the cursor on it.\n"
         "Without a path and with input from a pipe or file, {name} reads a list (one path per line, NUL-separated "
         "with -0) and shows it in the active pane, with -o on the other side.\n"
         "Exit: 0 handed over, 1 path missing, no paths or Zorvik not reachable, 64 wrong usage."},
    };
    return texts;
}

std::string ZvikText::message(Key key, bool inGerman, std::string_view name, std::string_view path,
                              std::string_view reason) {
    const auto& texts = inGerman ? german() : english();
    const auto found = texts.find(key);
    std::string text = found != texts.end() ? found->second : std::string(rawValue(key));
    replaceAll(text, "{reason}", reason);
    replaceAll(text, "{name}", name);
    replaceAll(text, "{path}", path);
    return text;
}

}  // namespace zorvik::zvik
