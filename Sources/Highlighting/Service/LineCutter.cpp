#include "Highlighting/Service/LineCutter.h"

#include "LumoraCore/Text/UTF8Scalars.h"

namespace zorvik::highlighting {

std::optional<LineCutter::Line> LineCutter::next() {
    if (position_ >= source_.size()) return std::nullopt;
    const std::string_view rest = source_.substr(position_);
    const std::size_t cut = rest.find_first_of("\n\r");
    std::int64_t terminator = 0;
    std::size_t lineBytes = rest.size();
    if (cut != std::string_view::npos) {
        lineBytes = cut;
        terminator = rest[cut] == '\r' && cut + 1 < rest.size() && rest[cut + 1] == '\n' ? 2 : 1;
    }
    Line line;
    line.text = rest.substr(0, lineBytes);
    line.utf16Start = utf16Offset_;
    line.utf16Length = static_cast<std::int64_t>(lumoracore::text::utf16Length(line.text));
    line.terminatorLength = terminator;
    position_ += lineBytes + static_cast<std::size_t>(terminator);
    utf16Offset_ += line.utf16Length + terminator;
    return line;
}

}  // namespace zorvik::highlighting
