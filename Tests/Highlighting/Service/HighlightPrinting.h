#pragma once
// Readable test failures: roles by name, runs as location+length:role, events by case.

#include "Highlighting/Service/HighlightEvent.h"
#include "Highlighting/SyntaxRole.h"

#include <ostream>
#include <variant>

namespace zorvik::highlighting {

inline void PrintTo(SyntaxRole role, std::ostream* out) { *out << syntaxRoleName(role); }

inline void PrintTo(const RoleRun& run, std::ostream* out) {
    *out << run.location << "+" << run.length << ":" << syntaxRoleName(run.role);
}

inline void PrintTo(const HighlightSkip& skip, std::ostream* out) {
    constexpr const char* names[] = {"noGrammar", "tooLarge", "grammarError", "tooSlow", "tooDeep"};
    *out << names[skip.reason.index()];
    if (const auto* error = std::get_if<HighlightSkip::GrammarError>(&skip.reason))
        *out << "(" << error->userFile.value_or("none") << ")";
}

inline void PrintTo(const HighlightEvent& event, std::ostream* out) {
    if (const auto* block = std::get_if<HighlightEvent::Block>(&event.value)) {
        *out << "block[";
        for (const RoleRun& run : block->runs) {
            PrintTo(run, out);
            *out << " ";
        }
        *out << "]";
    } else if (const auto* skipped = std::get_if<HighlightEvent::Skipped>(&event.value)) {
        *out << "skipped(";
        PrintTo(skipped->skip, out);
        *out << ")";
    } else {
        *out << "finished";
    }
}

}  // namespace zorvik::highlighting
