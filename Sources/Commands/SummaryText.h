#pragma once
// German words for the outcome of file operations.

#include <cstdint>
#include <string>

namespace zorvik::commands::SummaryText {

// One German sentence for an errno; the system's own message where no German one exists.
std::string errnoSentence(std::int32_t errnoValue);

}  // namespace zorvik::commands::SummaryText
