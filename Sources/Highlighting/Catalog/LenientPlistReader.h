#pragma once
// Reads a TextMate grammar stored as an XML property list. Raw <, > and & inside string values
// (regular expressions) are repaired before the XML reader sees the text; entity declarations,
// foreign document types, encodings other than UTF-8, attributes other than the property list's
// version and nesting beyond fixed depths are refused. No entity is ever expanded or loaded.
// The decoded property list goes through the same grammar decoding as a JSON document.

#include "FileKitCore/AnyError.h"
#include "LumoraCore/TextMate/Model/RawGrammar.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zorvik::highlighting::LenientPlistReader {

struct Failure final : filekitcore::ErrorOf<Failure> {
    enum class Kind {
        tooDeep,              // value: the depth reached
        attribute,            // value: byte offset of the offending attribute text
        unsupportedEncoding,  // a NUL byte, a UTF-16 byte-order mark, or a declared encoding other than UTF-8
        entityDeclaration,
        foreignDoctype,
        unterminated,
        malformed,  // the XML reader refused the repaired text
    };

    Kind kind = Kind::malformed;
    std::int64_t value = 0;

    Failure() = default;
    Failure(Kind k, std::int64_t v = 0) : kind(k), value(v) {}  // NOLINT: a kind alone is a failure

    std::string describe() const override;
    bool operator==(const Failure&) const = default;
};

// The grammar, or a Failure, or the decoding error of the property list's content
// (a GrammarDecodingError). Records no injection key order.
std::expected<lumoracore::RawGrammar, filekitcore::AnyError> decodeGrammar(std::string_view bytes);

// The steps on their own.
// The input with every string element's content rewritten into well-formed XML.
std::expected<std::string, Failure> mask(std::string_view bytes);
// Element and container nesting of repaired text; malformed when the XML reader refuses it.
std::expected<void, Failure> checkNesting(std::string_view masked);

}  // namespace zorvik::highlighting::LenientPlistReader
