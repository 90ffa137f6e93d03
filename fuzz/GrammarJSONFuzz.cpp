// libFuzzer target over what reads TextMate grammars from JSON text: the grammar decoder (plain
// and keeping the injections' text order), the language registration decoder and the key-order
// scan. Built and run by `make fuzz`; a broken invariant traps.
//
// Invariants: decoding either fails or gives a grammar that encodes and decodes back to an equal
// one; keeping the key order never changes whether or what decodes; the ordered injections name
// every injection once; the key-order scan of any JSON object the reader accepts (no byte-order
// mark before it) lists exactly that object's member names.

#include "LumoraCore/TextMate/Model/JSONKeyOrder.h"
#include "LumoraCore/TextMate/Model/LanguageRegistration.h"
#include "LumoraCore/TextMate/Model/RawGrammar.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

using namespace zorvik::lumoracore;

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

void checkGrammar(std::string_view text) {
    const auto plain = RawGrammar::decode(text);
    const auto ordered = RawGrammar::decodePreservingKeyOrder(text);
    check(plain.has_value() == ordered.has_value());
    if (!plain) {
        check(plain.error() == ordered.error());
        return;
    }
    check(*plain == *ordered);
    const auto again = RawGrammar::decodeTree(plain->encode());
    check(again.has_value() && *again == *plain);

    const auto injections = ordered->orderedInjections();
    const std::size_t count = ordered->injections ? ordered->injections->size() : 0;
    check(injections.size() == count);
    std::set<std::string> selectors;
    for (const auto& entry : injections) {
        check(ordered->injections->contains(entry.selector));
        selectors.insert(entry.selector);
    }
    check(selectors.size() == count);
}

void checkKeyOrder(std::string_view text) {
    const auto document = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    const auto top = JSONKeyOrder::keys({}, text);
    const bool marked = text.starts_with("\xEF\xBB\xBF");
    if (!document.is_discarded() && document.is_object() && !marked) {
        check(top.has_value());
        std::set<std::string> scanned(top->begin(), top->end());
        std::set<std::string> read;
        for (const auto& item : document.items()) read.insert(item.key());
        check(scanned == read);
    }
    // Paths into the value, whatever it is, end.
    (void)JSONKeyOrder::keys({"injections"}, text);
    (void)JSONKeyOrder::keys({"repository", "a", "patterns"}, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkGrammar(text);
    checkKeyOrder(text);
    (void)LanguageRegistration::decodePreservingKeyOrder(text);
    (void)GrammarConfiguration::decode(text);
    return 0;
}
