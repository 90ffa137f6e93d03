#pragma once
// The comment side of the notation transform: merging whitespace-only tokens into their
// neighbours, the working lines and segments over themed tokens, finding the comments of each
// line, and cleaning a comment up once markers were taken out of it. Texts here are UTF-16; all
// positions and lengths count its code units. Used by the notation transform and its tests only.

#include "LumoraCore/ThemedTokens/ThemedToken.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::lumoracore {

enum class LumoraLineNotation { added, removed, highlighted, focused, error, warning, info };

// How comments are found, how an opener left at the end of a body is cut, and where a comment on
// a line of its own applies (v3: to the next line).
enum class LumoraNotationMatchAlgorithm { v1, v3 };

// Whitespace-only tokens (not underlined or struck through, and not the last of their line) join
// the token after them.
ThemedTokenLines mergingWhitespaceTokens(const ThemedTokenLines& lines);

namespace notation {

std::u16string_view jsTrimStart(std::u16string_view text);
std::u16string_view jsTrimEnd(std::u16string_view text);
std::u16string_view jsTrim(std::u16string_view text);

// A piece of a line; compared by identity. Word pieces are the parts a word highlight cut out.
struct Segment {
    ThemedToken token;
    bool isWord = false;
};
using SegmentRef = std::shared_ptr<Segment>;

struct Line {
    std::vector<SegmentRef> segments;
    std::set<LumoraLineNotation> notations;
};
using LineRef = std::shared_ptr<Line>;

struct CommentInfo {
    std::u16string prefix;               // the opener after the leading whitespace as spaces
    std::u16string content;              // the body
    std::optional<std::u16string> suffix;  // the closer and the trailing whitespace as spaces
    bool operator==(const CommentInfo&) const = default;
};

struct ParsedComment {
    LineRef line;
    SegmentRef token;  // the segment that carries the comment's opening
    std::u16string prefix;
    std::u16string content;
    std::optional<std::u16string> suffix;
    bool isLineCommentOnly = false;
    bool isJsxStyle = false;
    std::vector<SegmentRef> additionalTokens;
};
using CommentRef = std::shared_ptr<ParsedComment>;

std::optional<CommentInfo> matchToken(std::u16string_view text, bool isLast);
std::vector<std::u16string> splitNestedComments(std::u16string_view text);
// In line order and, within a line, in segment order. Under v3 it also splits nested comments in
// the lines' segments.
std::vector<CommentRef> parseComments(const std::vector<LineRef>& lines, bool jsx, LumoraNotationMatchAlgorithm algorithm);

// A negative start counts from the end (at least 0); a start beyond the end is the end.
void splice(std::vector<SegmentRef>& segments, std::int64_t start, std::int64_t count);
// After a run took markers out of the comment's body: rewrites its segment, or removes it (with
// its braces in JSX), or puts its line on the list of lines to remove.
void cleanUpComment(ParsedComment& comment, LumoraNotationMatchAlgorithm algorithm, std::vector<LineRef>& linesToRemove);

std::u16string segmentText(const Segment& segment);
void setSegmentText(Segment& segment, std::u16string_view text);

}  // namespace notation

}  // namespace zorvik::lumoracore
