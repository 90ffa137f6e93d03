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

namespace {

std::uint64_t hashed(std::string_view bytes, bool lower) {
    std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
    for (char c : bytes) {
        if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    return h;
}

}  // namespace

std::uint64_t Preflight::foldedHash(std::string_view name) {
    if (unicode::isASCII(name)) return hashed(name, true);
    return hashed(folded(name), false);
}

std::uint64_t Preflight::keyHash(std::string_view key) { return hashed(key, false); }

bool Preflight::foldsTo(std::string_view name, std::string_view key) {
    if (!unicode::isASCII(name)) return folded(name) == key;
    if (name.size() != key.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != key[i]) return false;
    }
    return true;
}

}  // namespace zorvik::fileops
