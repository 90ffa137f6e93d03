#include "LumoraCore/ThemedTokens/LineSplitting.h"

#include "LumoraCore/ThemedTokens/TokenJSON.h"
#include "LumoraCore/ThemedTokens/UTF16Units.h"

#include "FileKitCore/Try.h"

namespace zorvik::lumoracore {

std::vector<LumoraLineRange> splitLineRanges(std::u16string_view units, bool preserveEnding) {
    std::vector<LumoraLineRange> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i] != u'\n') continue;
        std::size_t end = i;
        if (start < i && units[i - 1] == u'\r') end = i - 1;
        lines.push_back({start, preserveEnding ? i + 1 : end});
        start = i + 1;
    }
    lines.push_back({start, units.size()});
    return lines;
}

std::vector<LumoraSplitLine> splitLines(std::string_view text, bool preserveEnding) {
    const std::u16string units = utf16Units(text);
    const std::u16string_view all(units);
    std::vector<LumoraSplitLine> lines;
    for (const LumoraLineRange& range : splitLineRanges(all, preserveEnding))
        lines.push_back({utf8FromUnits(all.substr(range.start, range.end - range.start)),
                         static_cast<std::int64_t>(range.start)});
    return lines;
}

std::string LumoraSplitLine::encode() const {
    tokenjson::ojson out = tokenjson::ojson::object();
    out["content"] = content;
    out["offset"] = offset;
    return out.dump();
}

ThemedTokenDecoded<LumoraSplitLine> LumoraSplitLine::decode(std::string_view json) {
    const tokenjson::ojson tree = ZORVIK_TRY(tokenjson::parse(json));
    tokenjson::Reader reader;
    ZORVIK_TRY(reader.object(tree));
    LumoraSplitLine line;
    ZORVIK_TRY(reader.required(tree, "content", line.content, [&](const tokenjson::ojson& e) { return reader.text(e); }));
    ZORVIK_TRY(reader.required(tree, "offset", line.offset, [&](const tokenjson::ojson& e) { return reader.integer(e); }));
    return line;
}

}  // namespace zorvik::lumoracore
