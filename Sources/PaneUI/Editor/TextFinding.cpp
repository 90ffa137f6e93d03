#include "PaneUI/Editor/TextFinding.h"

#include "PaneUI/Themes/PaneUIText.h"

namespace zorvik::paneui::textfinding {

namespace {

char32_t codePointAt(QStringView text, qsizetype at) {
    const QChar c = text[at];
    if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[at + 1]);
    return c.unicode();
}

char32_t codePointBefore(QStringView text, qsizetype at) {
    const QChar c = text[at - 1];
    if (c.isLowSurrogate() && at >= 2 && text[at - 2].isHighSurrogate()) return QChar::surrogateToUcs4(text[at - 2], c);
    return c.unicode();
}

// Letters, digits, marks on them and the underscore make up words.
bool isWordCharacter(char32_t c) {
    return QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == U'_';
}

bool wordStartsAt(QStringView text, qsizetype at) {
    return at == 0 || !isWordCharacter(codePointBefore(text, at));
}

bool wordEndsAt(QStringView text, qsizetype at) {
    return at >= text.size() || !isWordCharacter(codePointAt(text, at));
}

Qt::CaseSensitivity sensitivity(const FindOptions& options) {
    return options.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

bool standsRight(QStringView text, qsizetype at, qsizetype length, const FindOptions& options) {
    switch (options.mode) {
        case FindOptions::Mode::contains: return true;
        case FindOptions::Mode::startsWith: return wordStartsAt(text, at);
        case FindOptions::Mode::wholeWord: return wordStartsAt(text, at) && wordEndsAt(text, at + length);
    }
    return true;
}

}  // namespace

bool matchesAt(QStringView text, qsizetype at, const QString& search, const FindOptions& options) {
    if (search.isEmpty() || at < 0 || at + search.size() > text.size()) return false;
    return text.mid(at, search.size()).compare(search, sensitivity(options)) == 0 &&
           standsRight(text, at, search.size(), options);
}

qsizetype next(QStringView text, const QString& search, qsizetype from, const FindOptions& options) {
    if (search.isEmpty()) return -1;
    for (qsizetype at = text.indexOf(search, std::max<qsizetype>(from, 0), sensitivity(options)); at >= 0;
         at = text.indexOf(search, at + 1, sensitivity(options))) {
        if (standsRight(text, at, search.size(), options)) return at;
    }
    return -1;
}

qsizetype previous(QStringView text, const QString& search, qsizetype from, const FindOptions& options) {
    if (search.isEmpty()) return -1;
    for (qsizetype at = text.lastIndexOf(search, from, sensitivity(options)); at >= 0;
         at = at == 0 ? -1 : text.lastIndexOf(search, at - 1, sensitivity(options))) {
        if (standsRight(text, at, search.size(), options)) return at;
    }
    return -1;
}

std::int64_t count(QStringView text, const QString& search, const FindOptions& options) {
    std::int64_t matches = 0;
    for (qsizetype at = next(text, search, 0, options); at >= 0; at = next(text, search, at + search.size(), options))
        ++matches;
    return matches;
}

QString countText(std::int64_t matches) {
    if (matches == 0) return paneUIString(commands::LocalizationValue("Kein Treffer"));
    return paneUIString(commands::LocalizationValue("%lld Treffer", {std::to_string(matches)}));
}

}  // namespace zorvik::paneui::textfinding
