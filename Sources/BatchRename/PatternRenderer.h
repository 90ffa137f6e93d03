#pragma once
// From a rule and one entry to the entry's proposed new name: splitting the current name,
// rendering the two patterns, search-and-replace, then the case change.
//
// Characters are user-perceived characters (extended grapheme clusters). A rule changes only what
// it names: in a name that is not valid UTF-8 each ill-formed sequence counts as one character,
// which no case change alters and no search text matches, and it comes out as the same bytes.

#include "BatchRename/PatternToken.h"
#include "BatchRename/RenameRule.h"

#include "FileKitCore/Paths/FileItem.h"
#include "FileKitCore/Text/Regex.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvik::batchrename {

struct RenderContext {
    std::string name;    // the name part of the current name
    std::string ext;     // the extension without the dot; empty when there is none
    std::string parent;  // the name of the folder that holds the entry
    filekitcore::FileTimestamp modified;
    std::int64_t index = 0;  // position in the batch, from 0
    bool operator==(const RenderContext&) const = default;
};

// The date formatters of one planning pass, one per format text ("en_US_POSIX", the current time
// zone). Used by one thread at a time.
class FormatterCache {
public:
    FormatterCache();
    ~FormatterCache();
    FormatterCache(const FormatterCache&) = delete;
    FormatterCache& operator=(const FormatterCache&) = delete;

    // The time formatted with the format text; empty when the format gives nothing.
    std::string format(std::string_view format, const filekitcore::FileTimestamp& time);
    std::size_t size() const;

private:
    struct Formatters;
    std::unique_ptr<Formatters> formatters_;
};

struct Rendered {
    std::string text;
    bool hasUnknown = false;  // an unknown placeholder, or a date or time that gave nothing
    bool operator==(const Rendered&) const = default;
};

struct PatternRenderer {
    PatternRenderer() = delete;

    // (name part, extension): a directory keeps its whole name; otherwise the last "." splits
    // when it is neither the first nor the last character.
    static std::pair<std::string, std::string> split(std::string_view name, filekitcore::FileKind kind);
    static Rendered render(const std::vector<PatternToken>& tokens, const RenderContext& context,
                           const RenameRule& rule, FormatterCache& cache);

    // The new name of one entry. None only when `stop` ended a regular-expression replacement.
    struct Entry {
        std::string_view currentName;
        filekitcore::FileKind kind = filekitcore::FileKind::file;
        std::string_view parent;
        filekitcore::FileTimestamp modified;
        std::int64_t index = 0;
    };
    static std::optional<Rendered> newName(const Entry& entry, const std::vector<PatternToken>& nameTokens,
                                           const std::vector<PatternToken>& extensionTokens,
                                           const CompiledRule& rule, FormatterCache& cache,
                                           const filekitcore::Regex::StopProbe& stop = {});
};

struct CaseFolding {
    CaseFolding() = delete;
    // Full root-locale case mappings ("ß" upper-cases to "SS").
    static std::string apply(CaseMode mode, std::string_view text);
};

struct SearchReplace {
    SearchReplace() = delete;
    // The text after the rule's search-and-replace. None only when `stop` ended a
    // regular-expression match; an expression the engine gives up on leaves the text unchanged.
    static std::optional<std::string> apply(std::string_view text, const CompiledRule& rule,
                                            const filekitcore::Regex::StopProbe& stop = {});
    // Every occurrence, left to right, without overlaps; characters compare canonically, and
    // without `caseSensitive` each one lower-cased.
    static std::string replacingOccurrences(std::string_view text, std::string_view search,
                                            std::string_view replacement, bool caseSensitive);
    // "$0"-"$9" insert a group (nothing when it took no part), "$$" one "$", any other "$" stays.
    static std::string substitute(std::string_view templateText, std::string_view text,
                                  const filekitcore::RegexMatch& match);
    // The same, the text of a group given by `groupText`.
    static std::string substituting(std::string_view templateText, const filekitcore::RegexMatch& match,
                                    const std::function<std::string(const filekitcore::ByteRange&)>& groupText);
};

}  // namespace zorvik::batchrename
