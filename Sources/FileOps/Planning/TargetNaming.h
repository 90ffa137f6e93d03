#pragma once
// The name under which one walked source entry lands in its target folder: checked against the
// target's rules (length, refused characters), numbered when the row is renamed automatically,
// and probed in the target when planning itself chose it.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Operations/Conflict.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::filekitcore {
class FSPath;
}

namespace zorvik::fileops {
struct WalkedEntry;
}

namespace zorvik::fileops::Planner {

struct Context;
struct Accumulator;
struct RowPlan;

struct NameFinding {
    enum class Kind : std::uint8_t {
        born,       // a new conflict arose for the shaped name
        exhausted,  // automatic renaming ran out of numbers; the conflict that asked for it
        settled,    // the row's name is final
    };
    Kind kind = Kind::settled;
    std::optional<filekitcore::Conflict> conflict;  // born and exhausted

    static NameFinding born(filekitcore::Conflict c) { return {Kind::born, std::move(c)}; }
    static NameFinding exhausted(filekitcore::Conflict c) { return {Kind::exhausted, std::move(c)}; }
    static NameFinding settled() { return {Kind::settled, std::nullopt}; }
    bool operator==(const NameFinding&) const = default;
};

// The first and last numbers tried by automatic renaming.
inline constexpr int firstRenameNumber = 2;
inline constexpr int lastRenameNumber = 100;

// The conflict the name would cause in the folder: nameTooLong (256 or more UTF-16 units, or
// more than 255 bytes; the detail is the unit count, or the byte count when only the byte limit
// is broken), else invalidCharacter (the refused characters in scalar order), else none.
std::optional<filekitcore::Conflict> nameFinding(std::string_view name, const WalkedEntry& entry,
                                                 const filekitcore::FSPath& parent, const Context& context);

// "report.txt" → "report 2.txt", "x.y" as a folder → "x.y 2", ".hidden" → ".hidden 2".
std::string numberedName(std::string_view base, int number, bool isFolder);

// Settles the row's name in `parent`: checks a renamed name, probes names planning chose, and
// numbers the name for automatic renaming. Fails only with a failure of a probe or read.
std::expected<NameFinding, filekitcore::AnyError> shapeName(const WalkedEntry& entry,
                                                            const filekitcore::FSPath& parent, bool probeable,
                                                            RowPlan& row, const Context& context,
                                                            Accumulator& accumulator);

}  // namespace zorvik::fileops::Planner
