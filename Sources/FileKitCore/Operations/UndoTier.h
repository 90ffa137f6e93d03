#pragma once
// How completely a job can be reversed, decided from its plan before it runs.

#include <cstdint>

namespace zorvik::filekitcore {

enum class UndoTier : std::uint8_t {
    full,         // the job can be reversed completely from its steps
    conditional,  // the job replaces entries; reversible as far as set-aside copies are kept
    none,         // the job cannot be reversed
};

}  // namespace zorvik::filekitcore
