#include "Commands/Keymap/KeymapDraft.h"

#include <unordered_set>

namespace zorvik::commands {

KeymapDraft::KeymapDraft(Keymap preset, Keymap current)
    : preset_(std::move(preset)), base_(current), effective_(std::move(current)) {}

std::unordered_map<KeyChord, CommandID> KeymapDraft::displaced() const {
    std::unordered_map<KeyChord, CommandID> out;
    for (const auto& [chord, current] : effective_.bindings) {
        std::optional<CommandID> earlier = base_.command(chord);
        if (!earlier) {
            auto first = firstOwner_.find(chord);
            if (first != firstOwner_.end()) earlier = first->second;
        }
        if (earlier && *earlier != current) out.emplace(chord, *earlier);
    }
    return out;
}

bool KeymapDraft::isDefault(const CommandID& command) const {
    auto mine = effective_.chords(command);
    auto preset = preset_.chords(command);
    return std::unordered_set<KeyChord>(mine.begin(), mine.end()) ==
           std::unordered_set<KeyChord>(preset.begin(), preset.end());
}

KeymapDraft::AssignOutcome KeymapDraft::assign(const KeyChord& chord, const CommandID& command) {
    auto held = effective_.command(chord);
    if (held == command) return AssignOutcome::unchanged();
    effective_.bindings.insert_or_assign(chord, command);
    if (!held) return AssignOutcome::added();
    if (!base_.bindings.contains(chord)) firstOwner_.try_emplace(chord, *held);
    return AssignOutcome::moved(*held);
}

void KeymapDraft::resetCommand(const CommandID& command) {
    for (const auto& chord : effective_.chords(command)) {
        if (auto owner = preset_.command(chord))
            effective_.bindings.insert_or_assign(chord, *owner);
        else
            effective_.bindings.erase(chord);
    }
    for (const auto& chord : preset_.chords(command)) effective_.bindings.insert_or_assign(chord, command);
}

void KeymapDraft::resetAll() {
    effective_ = preset_;
    firstOwner_.clear();
}

void KeymapDraft::markSaved() {
    base_ = effective_;
    firstOwner_.clear();
}

}  // namespace zorvik::commands
