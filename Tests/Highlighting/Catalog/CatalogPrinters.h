#pragma once
// Readable failure output for the catalog's error values.

#include "FileKitCore/AnyError.h"
#include "Highlighting/Catalog/GrammarGuard.h"
#include "Highlighting/Catalog/IncludeGraph.h"
#include "Highlighting/Catalog/LenientPlistReader.h"

#include <ostream>

namespace zorvik::highlighting {

inline void PrintTo(const GrammarGuardError& error, std::ostream* out) { *out << error.describe(); }
inline void PrintTo(const IncludeGraphError& error, std::ostream* out) { *out << error.describe(); }

namespace LenientPlistReader {
inline void PrintTo(const Failure& failure, std::ostream* out) { *out << failure.describe(); }
}  // namespace LenientPlistReader

}  // namespace zorvik::highlighting

namespace zorvik::filekitcore {
inline void PrintTo(const AnyError& error, std::ostream* out) { *out << error.describe(); }
}  // namespace zorvik::filekitcore
