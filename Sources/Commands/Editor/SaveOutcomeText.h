#pragma once
// One German sentence for the outcome of an editor save, for reports and questions.

#include <optional>
#include <string>

namespace zorvik::commands {

struct SaveOutcome;

namespace SaveOutcomeText {

// None for a successful save. `isLocal`: the file is on this machine (not on a server).
std::optional<std::string> message(const SaveOutcome& outcome, const std::string& name, bool isLocal);

}  // namespace SaveOutcomeText

}  // namespace zorvik::commands
