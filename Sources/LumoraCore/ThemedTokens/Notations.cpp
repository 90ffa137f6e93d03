#include "LumoraCore/ThemedTokens/Notations.h"

#include "LumoraCore/ThemedTokens/TextPatterns.h"
#include "LumoraCore/ThemedTokens/UTF16Units.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>

namespace zorvik::lumoracore {

namespace {

constexpr const char* lineNotationNames[] = {"added", "removed", "highlighted", "focused", "error", "warning", "info"};
constexpr const char* kindNames[] = {"diff", "highlight", "focus", "errorLevel", "wordHighlight"};

}  // namespace

const char* rawValue(LumoraLineNotation notation) { return lineNotationNames[static_cast<int>(notation)]; }

std::optional<LumoraLineNotation> lineNotationFromRaw(std::string_view raw) {
    for (LumoraLineNotation n : allLumoraLineNotations)
        if (raw == rawValue(n)) return n;
    return std::nullopt;
}

const char* rawValue(LumoraNotationKind kind) { return kindNames[static_cast<int>(kind)]; }

std::optional<LumoraNotationKind> notationKindFromRaw(std::string_view raw) {
    for (LumoraNotationKind k : allLumoraNotationKinds)
        if (raw == rawValue(k)) return k;
    return std::nullopt;
}

std::string LumoraNotationResult::code() const {
    std::string out;
    for (std::size_t l = 0; l < tokens.size(); ++l) {
        if (l > 0) out += '\n';
        for (const ThemedToken& t : tokens[l]) out += t.content;
    }
    return out;
}

bool LumoraNotationResult::contains(LumoraLineNotation notation) const {
    return std::any_of(lineNotations.begin(), lineNotations.end(),
                       [notation](const std::set<LumoraLineNotation>& s) { return s.contains(notation); });
}

namespace {

using namespace notation;
using textpatterns::Match;
using textpatterns::Matcher;
using textpatterns::PatternID;

constexpr std::int64_t unlimited = std::numeric_limits<std::int64_t>::max();

// Digits only; a number past the 64-bit range counts as unlimited.
std::int64_t countOf(std::u16string_view digits) {
    std::int64_t n = 0;
    for (char16_t c : digits)
        if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, c - u'0', &n)) return unlimited;
    return n;
}

// The lines from target for count lines, cut at the last line.
template <class F>
void forLines(const std::vector<LineRef>& lines, std::int64_t target, std::int64_t count, F&& each) {
    if (lines.empty() || count <= 0) return;
    const auto last = static_cast<std::int64_t>(lines.size()) - 1;
    std::int64_t end = 0;
    if (__builtin_add_overflow(target, count - 1, &end) || end > last) end = last;
    for (std::int64_t l = target; l <= end; ++l) each(*lines[static_cast<std::size_t>(l)]);
}

std::u16string unescape(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
        } else if (text[i + 1] == u'\n') {
            out.push_back(u'\\');
            ++i;
        } else {
            out.push_back(text[++i]);
        }
    }
    return out;
}

SegmentRef piece(const Segment& from, std::u16string_view units, bool isWord) {
    auto s = std::make_shared<Segment>(from);
    setSegmentText(*s, units);
    s->token.explanation.reset();
    s->isWord = isWord;
    return s;
}

void highlightRange(Line& line, const SegmentRef& ignoring, std::int64_t index, std::int64_t length) {
    const std::int64_t end = index + length;
    std::int64_t position = 0;
    for (std::size_t i = 0; i < line.segments.size(); ++i) {
        const SegmentRef segment = line.segments[i];
        if (segment == ignoring) continue;
        const std::u16string units = segmentText(*segment);
        const auto n = static_cast<std::int64_t>(units.size());
        const std::int64_t p = position;
        position += n;
        if (end < p || p + n - 1 < index) continue;
        const std::int64_t remaining = length - std::max<std::int64_t>(p - index, 0);
        if (remaining == 0) return;
        const std::int64_t start = std::max<std::int64_t>(index - p, 0);
        const std::int64_t stop = start + remaining;
        const std::u16string_view all(units);
        std::vector<SegmentRef> pieces;
        if (start > 0) pieces.push_back(piece(*segment, all.substr(0, static_cast<std::size_t>(start)), segment->isWord));
        const std::int64_t middleEnd = std::min(stop, n);
        pieces.push_back(piece(*segment,
                               all.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(middleEnd - start)),
                               true));
        if (stop < n) pieces.push_back(piece(*segment, all.substr(static_cast<std::size_t>(stop)), segment->isWord));
        line.segments.erase(line.segments.begin() + static_cast<std::ptrdiff_t>(i));
        line.segments.insert(line.segments.begin() + static_cast<std::ptrdiff_t>(i), pieces.begin(), pieces.end());
        i += pieces.size() - 1;
    }
}

using Groups = std::vector<std::optional<std::u16string>>;
using Handler = std::function<bool(const Groups&, const std::vector<LineRef>&, std::int64_t, ParsedComment&)>;

struct NotationEngine {
    std::vector<LineRef> lines;
    bool jsx = false;
    LumoraNotationMatchAlgorithm algorithm = LumoraNotationMatchAlgorithm::v1;
    std::optional<std::vector<CommentRef>> comments;

    NotationEngine(const ThemedTokenLines& tokens, bool isJsx, LumoraNotationMatchAlgorithm a) : jsx(isJsx), algorithm(a) {
        lines.reserve(tokens.size());
        for (const ThemedTokenLine& tokenLine : tokens) {
            auto line = std::make_shared<Line>();
            line->segments.reserve(tokenLine.size());
            for (const ThemedToken& t : tokenLine) line->segments.push_back(std::make_shared<Segment>(Segment{t, false}));
            lines.push_back(std::move(line));
        }
    }

    void process(Matcher& pattern, bool global, const Handler& handler) {
        if (!comments) comments = parseComments(lines, jsx, algorithm);
        std::vector<LineRef> linesToRemove;
        Matcher notationPattern(PatternID::notation);
        for (const CommentRef& comment : *comments) {
            if (comment->content.empty()) continue;
            const auto found = std::find(lines.begin(), lines.end(), comment->line);
            std::int64_t target = found == lines.end() ? -1 : found - lines.begin();
            // A comment whose line an earlier run removed has no line to apply to: it would reach
            // before the first line, or mark the line that took index 0.
            if (target < 0) continue;
            const std::u16string withoutMarkers = textpatterns::remove(notationPattern, comment->content, true);
            const std::u16string rest = textpatterns::remove(pattern, withoutMarkers, global);
            if (comment->isLineCommentOnly && algorithm == LumoraNotationMatchAlgorithm::v3 && jsTrim(rest).empty())
                ++target;
            bool consumed = false;
            comment->content =
                textpatterns::replace(pattern, comment->content, global, [&](std::u16string_view text, const Match& m) {
                    Groups groups;
                    groups.reserve(m.starts.size());
                    for (std::size_t g = 0; g < m.starts.size(); ++g)
                        groups.push_back(m.took(g) ? std::optional<std::u16string>(m.group(text, g)) : std::nullopt);
                    if (handler(groups, lines, target, *comment)) {
                        consumed = true;
                        return std::u16string();
                    }
                    return std::u16string(m.group(text, 0));
                });
            if (consumed) cleanUpComment(*comment, algorithm, linesToRemove);
        }
        if (!linesToRemove.empty())
            std::erase_if(lines, [&](const LineRef& line) {
                return std::find(linesToRemove.begin(), linesToRemove.end(), line) != linesToRemove.end();
            });
    }

    void runMap(const std::map<std::u16string, LumoraLineNotation>& map) {
        std::vector<std::u16string> keys;
        for (const auto& entry : map) keys.push_back(entry.first);
        std::stable_sort(keys.begin(), keys.end(), [](const std::u16string& a, const std::u16string& b) {
            return a.size() > b.size();  // the keys are ASCII: units are characters
        });
        std::u16string source = u"#?" + std::u16string(textpatterns::whitespaceClass) + u"*\\[!code (";
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i > 0) source += u'|';
            source += textpatterns::escapedPattern(keys[i]);
        }
        source += u")(:[0-9]+)?\\]";
        Matcher pattern(source, true);
        process(pattern, true, [&map](const Groups& groups, const std::vector<LineRef>& all, std::int64_t target, ParsedComment&) {
            const std::u16string key = groups.size() > 1 && groups[1] ? *groups[1] : std::u16string();
            const std::int64_t count =
                groups.size() > 2 && groups[2] ? countOf(std::u16string_view(*groups[2]).substr(1)) : 1;
            const auto it = map.find(key);
            if (it != map.end()) forLines(all, target, count, [&](Line& line) { line.notations.insert(it->second); });
            return true;
        });
    }

    void runWord() {
        Matcher pattern(PatternID::wordNotation);
        process(pattern, false, [](const Groups& groups, const std::vector<LineRef>& all, std::int64_t target,
                                   ParsedComment& comment) {
            const std::int64_t count = groups.size() > 2 && groups[2] ? countOf(std::u16string_view(*groups[2]).substr(1))
                                                                      : static_cast<std::int64_t>(all.size());
            const std::u16string word = unescape(groups.size() > 1 && groups[1] ? *groups[1] : std::u16string());
            forLines(all, target, count, [&](Line& line) {
                if (word.empty()) return;
                std::u16string text;
                for (const SegmentRef& s : line.segments) text += segmentText(*s);
                std::size_t location = text.find(word);
                while (location != std::u16string::npos) {
                    highlightRange(line, comment.token, static_cast<std::int64_t>(location),
                                   static_cast<std::int64_t>(word.size()));
                    if (location + 1 > text.size()) break;
                    location = text.find(word, location + 1);
                }
            });
            return true;
        });
    }

    LumoraNotationResult result() const {
        LumoraNotationResult out;
        out.tokens.reserve(lines.size());
        out.lineNotations.reserve(lines.size());
        std::int64_t textOffset = 0;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            ThemedTokenLine tokens;
            std::int64_t column = 0;
            std::optional<std::int64_t> open;
            for (const SegmentRef& segment : lines[l]->segments) {
                if (segment->token.content.empty()) continue;
                ThemedToken token = segment->token;
                token.offset = textOffset + column;
                tokens.push_back(std::move(token));
                if (segment->isWord && !open) {
                    open = column;
                } else if (!segment->isWord && open) {
                    out.wordHighlights.push_back({static_cast<std::int64_t>(l), *open, column});
                    open.reset();
                }
                column += utf16Count(segment->token.content);
            }
            if (open) out.wordHighlights.push_back({static_cast<std::int64_t>(l), *open, column});
            out.tokens.push_back(std::move(tokens));
            out.lineNotations.push_back(lines[l]->notations);
            textOffset += column + 1;
        }
        return out;
    }
};

const std::map<std::u16string, LumoraLineNotation>& keysOf(LumoraNotationKind kind) {
    using N = LumoraLineNotation;
    static const std::map<std::u16string, N> diff{{u"++", N::added}, {u"--", N::removed}};
    static const std::map<std::u16string, N> highlight{{u"highlight", N::highlighted}, {u"hl", N::highlighted}};
    static const std::map<std::u16string, N> focus{{u"focus", N::focused}};
    static const std::map<std::u16string, N> errorLevel{{u"error", N::error}, {u"warning", N::warning}, {u"info", N::info}};
    switch (kind) {
    case LumoraNotationKind::diff: return diff;
    case LumoraNotationKind::highlight: return highlight;
    case LumoraNotationKind::focus: return focus;
    default: return errorLevel;
    }
}

}  // namespace

LumoraNotationResult applyLumoraNotations(const ThemedTokenLines& tokens, std::string_view language,
                                          const std::vector<LumoraNotationKind>& notations,
                                          LumoraNotationMatchAlgorithm matchAlgorithm) {
    const bool marked = std::any_of(tokens.begin(), tokens.end(), [](const ThemedTokenLine& line) {
        return std::any_of(line.begin(), line.end(),
                           [](const ThemedToken& t) { return t.content.find("[!code") != std::string::npos; });
    });
    if (!marked) return LumoraNotationResult{tokens, std::vector<std::set<LumoraLineNotation>>(tokens.size()), {}};
    NotationEngine engine(mergingWhitespaceTokens(tokens), language == "jsx" || language == "tsx", matchAlgorithm);
    for (LumoraNotationKind kind : notations) {
        if (kind == LumoraNotationKind::wordHighlight)
            engine.runWord();
        else
            engine.runMap(keysOf(kind));
    }
    return engine.result();
}

}  // namespace zorvik::lumoracore
