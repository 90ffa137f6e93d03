// libFuzzer target over the lenient property-list grammar reader: repairing, the nesting check
// and the decoding of arbitrary bytes. Built and run by `make fuzz`; a broken invariant traps.
//
// Invariants: every input ends with a grammar or an error; a refusal of the repair step is the
// refusal of the whole read; a decoded grammar encodes and decodes back to an equal one.

#include "Highlighting/Catalog/LenientPlistReader.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace zorvik::highlighting;

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto masked = LenientPlistReader::mask(bytes);
    const auto grammar = LenientPlistReader::decodeGrammar(bytes);
    if (!masked) {
        check(!grammar);
        const auto* failure = grammar.error().as<LenientPlistReader::Failure>();
        check(failure != nullptr && *failure == masked.error());
        return 0;
    }
    (void)LenientPlistReader::checkNesting(*masked);
    if (grammar) {
        const auto again = zorvik::lumoracore::RawGrammar::decodeTree(grammar->encode());
        check(again.has_value() && *again == *grammar);
    }
    return 0;
}
