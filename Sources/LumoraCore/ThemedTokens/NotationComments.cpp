#include "LumoraCore/ThemedTokens/NotationComments.h"

#include "LumoraCore/Text/UTF8Scalars.h"
#include "LumoraCore/ThemedTokens/TextPatterns.h"
#include "LumoraCore/ThemedTokens/UTF16Units.h"

#include <algorithm>

namespace zorvik::lumoracore {

namespace {

using textpatterns::isPatternWhitespace;

bool isWhitespaceOnly(std::string_view text) {
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size();) {
        const text::Scalar s = text::scalarAt(text, i);
        // A byte outside a well-formed sequence reads as U+FFFD, which is no whitespace.
        if (!isPatternWhitespace(s.value)) return false;
        i += s.bytes;
    }
    return true;
}

bool isDecorated(const ThemedToken& token) {
    return token.fontStyle && (token.fontStyle->rawValue & (FontStyle::underline | FontStyle::strikethrough).rawValue) != 0;
}

}  // namespace

ThemedTokenLines mergingWhitespaceTokens(const ThemedTokenLines& lines) {
    ThemedTokenLines out;
    out.reserve(lines.size());
    for (const ThemedTokenLine& line : lines) {
        ThemedTokenLine merged;
        merged.reserve(line.size());
        std::string pending;
        std::int64_t pendingOffset = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const ThemedToken& token = line[i];
            const bool last = i + 1 == line.size();
            const bool decorated = isDecorated(token);
            if (!decorated && !last && isWhitespaceOnly(token.content)) {
                if (pending.empty()) pendingOffset = token.offset;
                pending += token.content;
            } else if (pending.empty()) {
                merged.push_back(token);
            } else if (!decorated) {
                ThemedToken joined = token;
                joined.content = pending + token.content;
                joined.offset = pendingOffset;
                joined.explanation.reset();
                merged.push_back(std::move(joined));
                pending.clear();
            } else {
                ThemedToken plain;
                plain.content = std::move(pending);
                plain.offset = pendingOffset;
                merged.push_back(std::move(plain));
                merged.push_back(token);
                pending.clear();
            }
        }
        out.push_back(std::move(merged));
    }
    return out;
}

namespace notation {

using textpatterns::Matcher;
using textpatterns::PatternID;

std::u16string_view jsTrimStart(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isPatternWhitespace(text[i])) ++i;
    return text.substr(i);
}

std::u16string_view jsTrimEnd(std::u16string_view text) {
    std::size_t n = text.size();
    while (n > 0 && isPatternWhitespace(text[n - 1])) --n;
    return text.substr(0, n);
}

std::u16string_view jsTrim(std::u16string_view text) { return jsTrimEnd(jsTrimStart(text)); }

std::u16string segmentText(const Segment& segment) { return utf16Units(segment.token.content); }

void setSegmentText(Segment& segment, std::u16string_view text) { segment.token.content = utf8FromUnits(text); }

std::optional<CommentInfo> matchToken(std::u16string_view text, bool isLast) {
    const std::u16string_view start = jsTrimStart(text);
    const std::size_t leading = text.size() - start.size();
    const std::u16string_view trimmed = jsTrimEnd(start);
    const std::size_t trailing = text.size() - trimmed.size() - leading;
    struct Candidate {
        PatternID id;
        bool lastOnly;
    };
    static constexpr Candidate candidates[] = {{PatternID::htmlComment, false},
                                               {PatternID::blockComment, false},
                                               {PatternID::lineComment, true},
                                               {PatternID::starComment, true}};
    for (const Candidate& c : candidates) {
        if (c.lastOnly && !isLast) continue;
        Matcher matcher(c.id);
        const auto m = matcher.first(trimmed);
        if (!m) continue;
        CommentInfo info;
        info.prefix = std::u16string(leading, u' ');
        info.prefix += m->group(trimmed, 1);
        info.content = std::u16string(m->group(trimmed, 2));
        if (m->took(3)) info.suffix = std::u16string(m->group(trimmed, 3)) + std::u16string(trailing, u' ');
        return info;
    }
    return std::nullopt;
}

std::vector<std::u16string> splitNestedComments(std::u16string_view text) {
    Matcher matcher(PatternID::splitComment);
    const auto matches = matcher.find(text, true);
    if (matches.empty()) return {std::u16string(text)};
    std::vector<std::u16string> pieces;
    const auto keep = [&](std::u16string piece) {
        if (!piece.empty()) pieces.push_back(std::move(piece));
    };
    keep(std::u16string(text.substr(0, static_cast<std::size_t>(matches[0].starts[0]))));
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const auto from = static_cast<std::size_t>(matches[i].starts[0]);
        const std::size_t to = i + 1 < matches.size() ? static_cast<std::size_t>(matches[i + 1].starts[0]) : text.size();
        keep(std::u16string(text.substr(from, to - from)));
    }
    return pieces;
}

namespace {

void splitNestedCommentsOfLine(Line& line) {
    std::vector<SegmentRef> split;
    split.reserve(line.segments.size());
    for (std::size_t i = 0; i < line.segments.size(); ++i) {
        const SegmentRef& segment = line.segments[i];
        const std::u16string text = segmentText(*segment);
        std::vector<std::u16string> pieces;
        if (matchToken(text, i + 1 == line.segments.size())) pieces = splitNestedComments(text);
        if (pieces.size() < 2) {
            split.push_back(segment);
            continue;
        }
        for (const std::u16string& piece : pieces) {
            auto part = std::make_shared<Segment>(*segment);
            setSegmentText(*part, piece);
            part->token.explanation.reset();
            split.push_back(std::move(part));
        }
    }
    if (split.size() != line.segments.size()) line.segments = std::move(split);
}

CommentRef record(const LineRef& line, const SegmentRef& token, CommentInfo info, bool lineCommentOnly, bool jsxStyle) {
    auto comment = std::make_shared<ParsedComment>();
    comment->line = line;
    comment->token = token;
    comment->prefix = std::move(info.prefix);
    comment->content = std::move(info.content);
    comment->suffix = std::move(info.suffix);
    comment->isLineCommentOnly = lineCommentOnly;
    comment->isJsxStyle = jsxStyle;
    return comment;
}

}  // namespace

std::vector<CommentRef> parseComments(const std::vector<LineRef>& lines, bool jsx, LumoraNotationMatchAlgorithm algorithm) {
    std::vector<CommentRef> comments;
    for (const LineRef& line : lines) {
        if (algorithm == LumoraNotationMatchAlgorithm::v3) splitNestedCommentsOfLine(*line);
        const auto count = static_cast<std::int64_t>(line->segments.size());
        if (count == 0) continue;
        const std::int64_t last = count - 1;
        std::int64_t first = 0;
        if (algorithm == LumoraNotationMatchAlgorithm::v3) first = std::max<std::int64_t>(jsx ? count - 2 : count - 1, 0);
        const auto text = [&](std::int64_t k) { return segmentText(*line->segments[static_cast<std::size_t>(k)]); };
        for (std::int64_t k = first; k <= last; ++k) {
            const SegmentRef& segment = line->segments[static_cast<std::size_t>(k)];
            const std::u16string content = text(k);
            auto info = matchToken(content, k == last);
            if (!info) {
                if (k < 1 || !jsTrim(content).starts_with(u"[!code")) continue;
                const std::u16string before = text(k - 1);
                if (before.find(u"//") == std::u16string::npos) continue;
                auto joined = matchToken(before + content, k == last);
                if (!joined) continue;
                CommentRef comment = record(line, line->segments[static_cast<std::size_t>(k - 1)], std::move(*joined),
                                            count == 2, false);
                comment->additionalTokens.push_back(segment);
                comments.push_back(std::move(comment));
            } else if (jsx && k != 0 && k != last) {
                const bool jsxStyle = jsTrim(text(k - 1)) == u"{" && jsTrim(text(k + 1)) == u"}";
                comments.push_back(record(line, segment, std::move(*info), count == 3, jsxStyle));
            } else {
                comments.push_back(record(line, segment, std::move(*info), count == 1, false));
            }
        }
    }
    return comments;
}

void splice(std::vector<SegmentRef>& segments, std::int64_t start, std::int64_t count) {
    const auto n = static_cast<std::int64_t>(segments.size());
    if (start < 0) start = std::max<std::int64_t>(start + n, 0);
    start = std::min(start, n);
    const std::int64_t end = count <= 0 ? start : std::min(n, start + std::min(count, n));
    segments.erase(segments.begin() + start, segments.begin() + end);
}

namespace {

std::int64_t positionOf(const std::vector<SegmentRef>& segments, const SegmentRef& segment) {
    const auto it = std::find(segments.begin(), segments.end(), segment);
    return it == segments.end() ? -1 : static_cast<std::int64_t>(it - segments.begin());
}

}  // namespace

void cleanUpComment(ParsedComment& comment, LumoraNotationMatchAlgorithm algorithm, std::vector<LineRef>& linesToRemove) {
    const bool v3 = algorithm == LumoraNotationMatchAlgorithm::v3;
    Matcher end(v3 ? PatternID::v3End : PatternID::v1End);
    if (const auto m = end.first(comment.content)) {
        const std::u16string_view before = std::u16string_view(comment.content).substr(0, static_cast<std::size_t>(m->starts[0]));
        comment.content = std::u16string(v3 ? jsTrimEnd(before) : before);
    }
    if (!jsTrim(comment.content).empty()) {
        setSegmentText(*comment.token, comment.prefix + comment.content + comment.suffix.value_or(u""));
        for (const SegmentRef& extra : comment.additionalTokens) extra->token.content.clear();
        return;
    }
    comment.content.clear();
    std::vector<SegmentRef>& segments = comment.line->segments;
    if (comment.isLineCommentOnly) {
        linesToRemove.push_back(comment.line);
    } else if (comment.isJsxStyle) {
        splice(segments, positionOf(segments, comment.token) - 1, 3);
    } else {
        for (auto it = comment.additionalTokens.rbegin(); it != comment.additionalTokens.rend(); ++it) {
            const auto found = std::find(segments.begin(), segments.end(), *it);
            if (found != segments.end()) segments.erase(found);
        }
        splice(segments, positionOf(segments, comment.token), 1);
    }
}

}  // namespace notation

}  // namespace zorvik::lumoracore
