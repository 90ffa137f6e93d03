#pragma once
// The grammar read straight from its JSON text in one pass, without a document tree in between:
// strings are copied once, from the text into the rule. Only the plain case is read here: the
// text must be well-formed JSON whose every decoded value has the expected kind, with no member
// named twice in one object, integers without fraction or exponent, and no more nesting than the
// tree decoder allows. Anything else answers none, and the caller decodes through the document
// tree, which gives the same grammar for the plain case and the exact error for the rest. Only
// the model's own files include this header.

#include "LumoraCore/TextMate/Model/RawGrammar.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::lumoracore {

class RawGrammarReader {
public:
    // The grammar, with the top-level injections' text order recorded when it has injections
    // and the order is asked for; none when the text is not the plain case.
    static std::optional<RawGrammar> read(std::string_view json, bool recordInjectionOrder);

private:
    explicit RawGrammarReader(std::string_view json) : at_(json.data()), end_(json.data() + json.size()) {}

    [[noreturn]] static void notPlain();
    void skipSpace();
    char next();  // the byte at the position (white space skipped); not plain at the end
    void expect(char byte);
    bool null();  // reads a null when one stands next
    void word(std::string_view literal);
    void enter();
    void leave() { --depth_; }

    // A string literal: a view into the text when it needs no decoding, else into `decoded`.
    std::string_view literal(std::string& decoded);
    void escape(std::string& decoded);
    std::string string();
    std::int64_t integer();
    void skipNumber();
    void skipValue();
    template <class Each>
    void members(Each&& each);
    template <class Each>
    void elements(Each&& each);

    RawGrammar grammar(bool recordInjectionOrder);
    RawRule rule();
    RawRuleCollection collection();
    std::vector<RawRule> ruleList();
    std::vector<std::string> textList();
    TextMateLocation location();

    const char* at_;
    const char* end_;
    int depth_ = 0;
    std::string key_;  // a member name that needed decoding
};

}  // namespace zorvik::lumoracore
