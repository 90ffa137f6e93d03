#pragma once
// Outcomes print as their stored words in test failures.

#include "AppShell/Settings/Import/LegacyImport.h"

#include <ostream>

namespace zorvik::appshell {

inline void PrintTo(const LegacyImport::Outcome& outcome, std::ostream* out) { *out << outcome.word(); }

}  // namespace zorvik::appshell
