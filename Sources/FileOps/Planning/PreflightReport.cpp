#include "FileOps/Planning/PreflightReport.h"

#include "FileKitCore/Text/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace zorvik::fileops {

namespace unicode = filekitcore::unicode;

std::string PreflightError::describe() const {
    return kind == Kind::targetUnreadable ? "preflight: target not readable"
                                          : "preflight: probe entries left in the target";
}

std::string Preflight::folded(std::string_view name) {
    if (unicode::isASCII(name)) {
        std::string out(name);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    if (!unicode::isValidUTF8(name)) return std::string(name);
    const std::string composed = unicode::nfc(name);
    auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(composed.data(), static_cast<std::int32_t>(composed.size())));
    text.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace zorvik::fileops
