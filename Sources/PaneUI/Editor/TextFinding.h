#pragma once
// What the find bars of the editor and the preview search for: the search text, whether case
// counts, and where a match may stand (anywhere, at the start of a word, or as a whole word).
// Matches never overlap: after one, the next is looked for behind it, as replacing all of them
// does.

#include <QString>
#include <QStringView>

#include <cstdint>

namespace zorvik::paneui {

struct FindOptions {
    enum class Mode : std::uint8_t { contains, startsWith, wholeWord };
    bool matchCase = false;
    Mode mode = Mode::contains;
    bool operator==(const FindOptions&) const = default;
};

namespace textfinding {

// Whether `search` matches `text` at `at` under the options.
bool matchesAt(QStringView text, qsizetype at, const QString& search, const FindOptions& options);
// The first match starting at or after `from`; -1 when there is none.
qsizetype next(QStringView text, const QString& search, qsizetype from, const FindOptions& options);
// The last match starting at or before `from` (-1: anywhere); -1 when there is none.
qsizetype previous(QStringView text, const QString& search, qsizetype from, const FindOptions& options);
// The number of matches, each looked for after the one before.
std::int64_t count(QStringView text, const QString& search, const FindOptions& options);
// "Kein Treffer", "1 Treffer", "3 Treffer".
QString countText(std::int64_t matches);

}  // namespace textfinding

}  // namespace zorvik::paneui
