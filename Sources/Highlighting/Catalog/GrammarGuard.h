#pragma once
// Checks that a grammar file and the grammar decoded from it stay within the highlighter's limits
// before the engine compiles anything of it: file size, bracket depth of the JSON text, rule
// nesting, the number and size of patterns, and capture numbers. Stateless; callable from any
// thread.

#include "FileKitCore/AnyError.h"
#include "LumoraCore/TextMate/Model/RawGrammar.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::highlighting {

// Why a grammar is refused before use. Carries the measured value, never a text for the user.
struct GrammarGuardError final : filekitcore::ErrorOf<GrammarGuardError> {
    enum class Kind {
        fileTooLarge,          // size: the file's bytes
        patternTooLong,        // size: the pattern's UTF-8 bytes
        tooManyPatterns,       // size: the running count when it passed the limit
        captureIndexTooLarge,  // key: the capture key as written
        scopeMismatch,         // expected, found: the scope asked for and the one declared
        jsonTooDeep,
        nestingTooDeep,
    };

    Kind kind = Kind::jsonTooDeep;
    std::int64_t size = 0;
    std::string key;
    std::string expected;
    std::string found;

    static GrammarGuardError fileTooLarge(std::int64_t bytes) { return sized(Kind::fileTooLarge, bytes); }
    static GrammarGuardError patternTooLong(std::int64_t bytes) { return sized(Kind::patternTooLong, bytes); }
    static GrammarGuardError tooManyPatterns(std::int64_t count) { return sized(Kind::tooManyPatterns, count); }
    static GrammarGuardError captureIndexTooLarge(std::string key);
    static GrammarGuardError scopeMismatch(std::string expected, std::string found);
    static GrammarGuardError jsonTooDeep() { return sized(Kind::jsonTooDeep, 0); }
    static GrammarGuardError nestingTooDeep() { return sized(Kind::nestingTooDeep, 0); }

    std::string describe() const override;
    bool operator==(const GrammarGuardError&) const = default;

private:
    static GrammarGuardError sized(Kind kind, std::int64_t value) {
        GrammarGuardError error;
        error.kind = kind;
        error.size = value;
        return error;
    }
};

namespace GrammarGuard {

// Size, bracket depth, decoding (keeping the injections' text order) and the rule checks, in this
// order. Fails with a GrammarGuardError or with the decoder's GrammarDecodingError unchanged.
std::expected<lumoracore::RawGrammar, filekitcore::AnyError> decodeJSON(std::string_view json);

// One pass over the bytes: arrays and objects nested deeper than maxJSONNestingDepth fail with
// jsonTooDeep; brackets inside strings do not count. Says nothing about whether it is JSON.
std::expected<void, GrammarGuardError> checkJSONNesting(std::string_view json);

// Walks every rule of the grammar without recursion: nestingTooDeep, tooManyPatterns,
// patternTooLong or captureIndexTooLarge at the first violation.
std::expected<void, GrammarGuardError> checkDecoded(const lumoracore::RawGrammar& grammar);

// A capture key read as the rule factory reads it (ECMAScript parseInt, base 10), clamped to
// 1001: none for no digits and for negative values other than zero.
std::optional<int> captureNumber(std::string_view key);

// The key's value when it is a canonical ECMAScript array index, else none.
std::optional<std::uint32_t> arrayIndex(std::string_view key);

}  // namespace GrammarGuard

}  // namespace zorvik::highlighting
