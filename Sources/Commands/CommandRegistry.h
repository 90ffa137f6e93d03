#pragma once
// The one table from command identifier to command: the built-in command sets merged with the
// sets that other parts of the application build around actions they own. Built once at start,
// never changed afterwards. A repeated identifier is a programming error in the fixed tables and
// stops the program, naming the identifier.

#include "Commands/Command.h"

#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zorvik::commands {

class CommandRegistry {
public:
    // The built-in sets in their merge order, then `additional` in its order.
    static CommandRegistry standard(const std::vector<Command>& additional = {});
    // The sets in the given order; the first set may be any list.
    static CommandRegistry merged(const std::vector<const std::vector<Command>*>& sets,
                                  const std::vector<Command>& additional);

    // The command of an identifier; null when there is none.
    const Command* find(const CommandID& id) const;
    bool contains(const CommandID& id) const { return find(id) != nullptr; }
    std::size_t size() const { return commands_.size(); }
    // Unordered: a consumer that lists commands brings its own order.
    const std::unordered_map<CommandID, Command>& commands() const { return commands_; }

    // The same table with the handlers of `ids` taken away: commands whose part of the window is
    // still to come. They keep their titles and chords, and are never enabled.
    CommandRegistry withoutHandlers(const std::unordered_set<CommandID>& ids) const;

    // The built-in sets that exist so far, in merge order.
    static const std::vector<const std::vector<Command>*>& builtInSets();

private:
    std::unordered_map<CommandID, Command> commands_;
};

}  // namespace zorvik::commands
