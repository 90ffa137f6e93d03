#include "PaneUI/Palette/PaletteMatcher.h"

#include "FileKitCore/Text/NamePattern.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>

namespace zorvik::paneui::PaletteMatcher {

namespace {

constexpr int titleBonus = 4;

int kindOrder(PaletteItemKind kind) {
    switch (kind) {
    case PaletteItemKind::command: return 0;
    case PaletteItemKind::folder: return 1;
    case PaletteItemKind::serverPlace: return 2;
    case PaletteItemKind::setting: return 3;
    }
    return 3;
}

bool isASCIIText(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

void appendLowered(std::string& out, std::string_view text) {
    for (char c : text) out.push_back(lowered(c));
}

bool isSpaceByte(unsigned char c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }

// Occurrences and their scoring.
struct Hit {
    std::size_t word = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    int tier = 0;
    bool isAbbreviation = false;
};

struct Evaluation {
    int score = 0;
    std::size_t titleLength = 0;
    std::string folded;  // the text the hits refer to
    std::size_t titleStart = 0;
    std::vector<Hit> hits;
};

// A letter or digit ends right before `i` (i >= 1).
bool endsWithLetterOrDigit(std::string_view bytes, std::size_t i) {
    const auto c = static_cast<unsigned char>(bytes[i - 1]);
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    std::size_t begin = i - 1;
    while (begin > 0 && (static_cast<unsigned char>(bytes[begin]) & 0xC0) == 0x80) --begin;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::int32_t offset = static_cast<std::int32_t>(begin);
    UChar32 scalar = 0;
    U8_NEXT(data, offset, static_cast<std::int32_t>(i), scalar);
    if (scalar < 0) return false;
    return u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

int tierAt(std::string_view text, std::size_t i, bool slashStartsWord) {
    if (i == 0) return 3;
    if (slashStartsWord && text[i - 1] == '/') return 3;
    return endsWithLetterOrDigit(text, i) ? 1 : 2;
}

// The best occurrence of `w` in `t`: the first one, replaced only by a strictly higher tier,
// stopping at tier 3. Answers the start and the tier.
std::optional<std::pair<std::size_t, int>> bestSubstringHit(std::string_view w, std::string_view t) {
    if (w.empty() || w.size() > t.size()) return std::nullopt;
    std::optional<std::pair<std::size_t, int>> best;
    for (std::size_t i = t.find(w); i != std::string_view::npos; i = t.find(w, i + 1)) {
        const int tier = tierAt(t, i, false);
        if (!best || tier > best->second) best = std::pair{i, tier};
        if (tier == 3) break;
    }
    return best;
}

std::vector<std::string> queryWords(std::string_view query) {
    const std::string folded = foldedBytes(query);
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < folded.size()) {
        while (i < folded.size() && isSpaceByte(static_cast<unsigned char>(folded[i]))) ++i;
        std::size_t start = i;
        while (i < folded.size() && !isSpaceByte(static_cast<unsigned char>(folded[i]))) ++i;
        if (i > start) words.emplace_back(folded, start, i - start);
    }
    return words;
}

std::optional<Evaluation> evaluateText(const PaletteItem& item, const std::vector<std::string>& words) {
    Evaluation result;
    result.folded = foldedBytes(item.title);
    const std::string_view title = result.folded;
    int bonus = titleBonus;
    std::optional<std::vector<std::string>> terms;
    for (std::size_t k = 0; k < words.size(); ++k) {
        const std::string_view w = words[k];
        if (auto hit = bestSubstringHit(w, title)) {
            result.score += hit->second;
            result.hits.push_back(Hit{k, hit->first, hit->first + w.size(), hit->second, false});
            continue;
        }
        if (item.searchTerms.empty()) return std::nullopt;
        if (!terms) {
            terms.emplace();
            terms->reserve(item.searchTerms.size());
            for (const std::string& term : item.searchTerms) terms->push_back(foldedBytes(term));
        }
        int best = -1;
        for (const std::string& term : *terms) {
            if (term.size() < w.size()) continue;
            if (auto hit = bestSubstringHit(w, term)) best = std::max(best, hit->second);
        }
        if (best < 0) return std::nullopt;
        result.score += best;
        bonus = 0;
    }
    result.score += bonus;
    result.titleLength = title.size();
    return result;
}

// One past the byte that matched the last letter of `w`, scanning forward from `j + 1` within
// the path component; none when the component or the path ends first.
std::optional<std::size_t> abbreviationEnd(std::string_view w, std::string_view path, std::size_t j) {
    std::size_t q = 1;
    for (std::size_t x = j + 1; x < path.size(); ++x) {
        const char c = path[x];
        if (c == '/') return std::nullopt;
        if (c == w[q] && ++q == w.size()) return x + 1;
    }
    return std::nullopt;
}

// The positions of the letters of an abbreviation that starts at `j`.
void abbreviationPositions(std::string_view w, std::string_view path, std::size_t j,
                           std::vector<std::pair<std::size_t, std::size_t>>& intervals) {
    intervals.emplace_back(j, j + 1);
    std::size_t q = 1;
    for (std::size_t x = j + 1; x < path.size() && q < w.size(); ++x) {
        const char c = path[x];
        if (c == '/') return;
        if (c == w[q]) {
            intervals.emplace_back(x, x + 1);
            ++q;
        }
    }
}

bool isWordStart(std::string_view path, std::size_t j) {
    return j == 0 || path[j - 1] == '/' || !endsWithLetterOrDigit(path, j);
}

void listCandidates(std::string_view w, std::size_t k, std::string_view path, std::vector<Hit>& out) {
    out.clear();
    if (w.empty() || w.size() > path.size()) return;
    const bool mayAbbreviate = w.size() >= 2 && isASCIIText(w);
    const char first = w[0];
    for (std::size_t j = path.find(first); j != std::string_view::npos; j = path.find(first, j + 1)) {
        if (path.size() - j >= w.size() && path.compare(j, w.size(), w) == 0) {
            out.push_back(Hit{k, j, j + w.size(), tierAt(path, j, true), false});
        } else if (mayAbbreviate && isWordStart(path, j)) {
            if (auto end = abbreviationEnd(w, path, j)) out.push_back(Hit{k, j, *end, 0, true});
        }
    }
}

constexpr int noValue = -1;

// The highest-valued embedding of the words in the path, from left to right without overlaps.
std::optional<std::pair<int, std::vector<Hit>>> bestEmbedding(std::span<const std::string> words,
                                                              std::string_view path, std::size_t titleStart) {
    const std::size_t n = words.size();
    // Equal consecutive words share one candidate list.
    std::vector<std::vector<Hit>> lists;
    std::vector<std::size_t> listOf(n);
    lists.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (k > 0 && words[k] == words[k - 1]) {
            listOf[k] = listOf[k - 1];
            continue;
        }
        lists.emplace_back();
        listCandidates(words[k], k, path, lists.back());
        if (lists.back().empty()) return std::nullopt;
        listOf[k] = lists.size() - 1;
    }
    auto candidates = [&](std::size_t k) -> const std::vector<Hit>& { return lists[listOf[k]]; };

    std::vector<std::vector<int>> values(n);
    std::vector<std::vector<std::size_t>> chosen(n);
    {
        const auto& last = candidates(n - 1);
        values[n - 1].resize(last.size());
        for (std::size_t c = 0; c < last.size(); ++c)
            values[n - 1][c] = last[c].tier + (last[c].end > titleStart ? titleBonus : 0);
    }
    std::vector<std::size_t> bestFrom;
    for (std::size_t k = n - 1; k-- > 0;) {
        const auto& next = candidates(k + 1);
        const auto& nextValues = values[k + 1];
        // For every position of the next list, the best-valued candidate from there to the end
        // (the earlier one on equal values); next.size() where none has a value.
        bestFrom.assign(next.size() + 1, next.size());
        for (std::size_t c = next.size(); c-- > 0;) {
            const std::size_t after = bestFrom[c + 1];
            if (nextValues[c] == noValue) bestFrom[c] = after;
            else if (after == next.size() || nextValues[c] >= nextValues[after]) bestFrom[c] = c;
            else bestFrom[c] = after;
        }
        const auto& own = candidates(k);
        values[k].assign(own.size(), noValue);
        chosen[k].assign(own.size(), 0);
        for (std::size_t c = 0; c < own.size(); ++c) {
            const std::size_t end = own[c].end;
            auto firstAfter = std::partition_point(next.begin(), next.end(),
                                                   [end](const Hit& h) { return h.start < end; });
            const std::size_t best = bestFrom[static_cast<std::size_t>(firstAfter - next.begin())];
            if (best == next.size()) continue;
            values[k][c] = own[c].tier + nextValues[best];
            chosen[k][c] = best;
        }
    }
    std::optional<std::size_t> start;
    for (std::size_t c = 0; c < values[0].size(); ++c) {
        if (values[0][c] == noValue) continue;
        if (!start || values[0][c] > values[0][*start]) start = c;
    }
    if (!start) return std::nullopt;
    std::vector<Hit> hits;
    hits.reserve(n);
    std::size_t c = *start;
    for (std::size_t k = 0; k < n; ++k) {
        Hit hit = candidates(k)[c];
        hit.word = k;
        hits.push_back(hit);
        if (k + 1 < n) c = chosen[k][c];
    }
    return std::pair{values[0][*start], std::move(hits)};
}

std::optional<Evaluation> evaluateFolder(const PaletteItem& item, const std::vector<std::string>& allWords) {
    Evaluation result;
    result.folded = foldedBytes(item.id);
    std::string& path = result.folded;
    while (path.size() >= 2 && path.back() == '/') path.pop_back();
    std::size_t titleStart = 0;
    if (path.size() >= 2) {
        const std::size_t slash = std::string_view(path).substr(0, path.size() - 1).rfind('/');
        if (slash != std::string_view::npos) titleStart = slash + 1;
    }
    const std::span<const std::string> words(allWords.data(), std::min(allWords.size(), maxFolderWords));
    auto embedding = bestEmbedding(words, path, titleStart);
    if (!embedding) return std::nullopt;
    result.score = embedding->first;
    result.hits = std::move(embedding->second);
    result.titleStart = titleStart;
    result.titleLength = path.size() - titleStart;
    return result;
}

std::optional<Evaluation> evaluate(const PaletteItem& item, const std::vector<std::string>& words) {
    return item.kind == PaletteItemKind::folder ? evaluateFolder(item, words) : evaluateText(item, words);
}

// The folded length of one character.
std::size_t foldedLength(std::string_view character) {
    return isASCIIText(character) ? character.size() : foldedBytes(character).size();
}

// The intervals of folded text mapped onto whole characters of the title, as byte ranges.
std::vector<PaletteTextRange> titleRanges(std::string_view title, std::size_t foldedSize,
                                          const std::vector<std::pair<std::size_t, std::size_t>>& intervals) {
    if (intervals.empty()) return {};
    // Characters of ill-formed text would not line up with its bytes.
    if (!isASCIIText(title) && !filekitcore::unicode::isValidUTF8(title)) return {};
    std::vector<PaletteTextRange> ranges;
    std::size_t d = 0;
    std::size_t offset = 0;
    for (const std::string& character : filekitcore::unicode::graphemeClusters(title)) {
        const std::size_t n = foldedLength(character);
        if (n > 0) {
            const bool overlaps = std::any_of(intervals.begin(), intervals.end(), [&](const auto& interval) {
                return interval.first < d + n && interval.second > d;
            });
            if (overlaps) {
                if (!ranges.empty() && ranges.back().end == offset) ranges.back().end = offset + character.size();
                else ranges.push_back({offset, offset + character.size()});
            }
        }
        d += n;
        offset += character.size();
    }
    if (d != foldedSize || offset != title.size()) return {};
    return ranges;
}

std::vector<PaletteTextRange> highlights(const PaletteItem& item, const std::vector<std::string>& words) {
    auto evaluation = evaluate(item, words);
    if (!evaluation) return {};
    std::vector<std::pair<std::size_t, std::size_t>> intervals;
    for (const Hit& hit : evaluation->hits) {
        if (hit.isAbbreviation) abbreviationPositions(words[hit.word], evaluation->folded, hit.start, intervals);
        else intervals.emplace_back(hit.start, hit.end);
    }
    std::size_t foldedSize = evaluation->folded.size();
    if (item.kind == PaletteItemKind::folder) {
        const std::string foldedTitle = foldedBytes(item.title);
        const std::size_t s = evaluation->titleStart;
        if (std::string_view(evaluation->folded).substr(s) != foldedTitle) return {};
        std::vector<std::pair<std::size_t, std::size_t>> shifted;
        for (auto [start, end] : intervals) {
            if (end <= s) continue;
            shifted.emplace_back(std::max(start, s) - s, end - s);
        }
        intervals = std::move(shifted);
        foldedSize = foldedTitle.size();
    }
    return titleRanges(item.title, foldedSize, intervals);
}

struct Candidate {
    std::size_t index = 0;
    bool enabled = false;
    int score = 0;
    int kindOrder = 0;
    double strength = 0;
    std::size_t titleLength = 0;
};

bool comesBefore(const Candidate& a, const Candidate& b) {
    if (a.enabled != b.enabled) return a.enabled;
    if (a.score != b.score) return a.score > b.score;
    if (a.kindOrder != b.kindOrder) return a.kindOrder < b.kindOrder;
    if (a.strength != b.strength) return a.strength > b.strength;
    if (a.titleLength != b.titleLength) return a.titleLength < b.titleLength;
    return a.index < b.index;
}

double strengthOf(const PaletteItem& item, const std::function<double(const std::string&)>& folderStrength) {
    if (!folderStrength) return 0;
    const double value = folderStrength(item.id);
    return std::isnan(value) ? 0 : value;
}

// The candidates in order, at most `limit` of them. The index makes the order total.
void keepFirst(std::vector<Candidate>& candidates, std::size_t limit) {
    if (candidates.size() > limit) {
        std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(limit), candidates.end(),
                          comesBefore);
        candidates.resize(limit);
    } else {
        std::sort(candidates.begin(), candidates.end(), comesBefore);
    }
}

std::vector<PaletteMatch> emptyQueryMatches(const std::vector<PaletteItem>& items,
                                            const std::function<double(const std::string&)>& folderStrength) {
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind != PaletteItemKind::folder) continue;
        candidates.push_back({i, items[i].isEnabled, 0, 1, strengthOf(items[i], folderStrength), 0});
    }
    keepFirst(candidates, emptyQueryLimit);
    std::vector<PaletteMatch> matches;
    matches.reserve(candidates.size());
    for (const Candidate& c : candidates) matches.push_back({items[c.index], 0, {}});
    return matches;
}

}  // namespace

std::string foldedBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    if (isASCIIText(text) || !filekitcore::unicode::isValidUTF8(text)) {
        appendLowered(out, text);
        return out;
    }
    // Folding maps every character on its own, and no character composes with an ASCII one
    // that follows it: so the text folds piece by piece, cut before every ASCII byte, and only
    // the pieces that hold other bytes need the Unicode tables.
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i + 1;
        while (next < text.size() && static_cast<unsigned char>(text[next]) >= 0x80) ++next;
        if (next == i + 1 && static_cast<unsigned char>(text[i]) < 0x80) out.push_back(lowered(text[i]));
        else out += filekitcore::NamePattern::fold(text.substr(i, next - i));
        i = next;
    }
    return out;
}

std::vector<PaletteMatch> rank(std::string_view query, const std::vector<PaletteItem>& items,
                               const std::function<double(const std::string&)>& folderStrength) {
    const std::vector<std::string> words = queryWords(query);
    if (words.empty()) return emptyQueryMatches(items, folderStrength);
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const PaletteItem& item = items[i];
        const auto evaluation = evaluate(item, words);
        if (!evaluation) continue;
        const double strength = item.kind == PaletteItemKind::folder ? strengthOf(item, folderStrength) : 0;
        candidates.push_back({i, item.isEnabled, evaluation->score, kindOrder(item.kind), strength,
                              evaluation->titleLength});
    }
    keepFirst(candidates, maxResults);
    std::vector<PaletteMatch> matches;
    matches.reserve(candidates.size());
    for (const Candidate& c : candidates)
        matches.push_back({items[c.index], static_cast<double>(c.score), highlights(items[c.index], words)});
    return matches;
}

}  // namespace zorvik::paneui::PaletteMatcher
