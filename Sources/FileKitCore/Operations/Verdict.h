#pragma once
// The answer to a conflict, and the rules of which answers fit which kind of conflict
// and which may be applied to every conflict of a kind at once.

#include "FileKitCore/Operations/ConflictKind.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::filekitcore {

class Verdict {
public:
    enum class Kind : std::uint8_t {
        cancel,               // stop the whole operation
        skip,                 // leave this entry out
        replace,              // replace the occupant
        merge,                // write into the existing folder
        autoRename,           // let planning choose a free name
        overwriteWhenOlder,   // replace the occupant only when the source is strictly newer
        skipIdentical,        // leave the entry out because the occupant is identical
        retry,                // plan the entry again
        replaceInvalidChars,  // write under the name with unacceptable characters replaced
        rename,               // write under the carried name instead
    };

    static Verdict cancel() { return Verdict(Kind::cancel); }
    static Verdict skip() { return Verdict(Kind::skip); }
    static Verdict replace() { return Verdict(Kind::replace); }
    static Verdict merge() { return Verdict(Kind::merge); }
    static Verdict autoRename() { return Verdict(Kind::autoRename); }
    static Verdict overwriteWhenOlder() { return Verdict(Kind::overwriteWhenOlder); }
    static Verdict skipIdentical() { return Verdict(Kind::skipIdentical); }
    static Verdict retry() { return Verdict(Kind::retry); }
    static Verdict replaceInvalidChars() { return Verdict(Kind::replaceInvalidChars); }
    static Verdict rename(std::string newName) {
        Verdict v(Kind::rename);
        v.newName_ = std::move(newName);
        return v;
    }

    Kind kind() const { return kind_; }
    // The name a `rename` writes under (possibly empty); empty for every other case.
    const std::string& newName() const { return newName_; }

    // The stable name of a verdict without payload (its case name); none for `rename`.
    std::optional<std::string_view> name() const;
    // The verdict without payload of that exact name; none for any other text.
    static std::optional<Verdict> named(std::string_view name);

    // The verdicts that may answer a conflict of the kind, in the order they are offered;
    // `rename` appears with an empty name, standing for a name the user types.
    static const std::vector<Verdict>& offered(ConflictKind kind);
    // Whether this verdict may answer the kind; a `rename` fits whatever its name.
    bool isOffered(ConflictKind kind) const;
    // Whether this verdict may be applied to every conflict of a kind at once.
    bool isTransferable() const;

    // Same case and, for `rename`, the same name.
    bool operator==(const Verdict&) const = default;
    // The case's position, then for `rename` the name.
    std::size_t hashValue() const;

private:
    explicit Verdict(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::string newName_;  // only ever set for `rename`
};

}  // namespace zorvik::filekitcore

template <>
struct std::hash<zorvik::filekitcore::Verdict> {
    std::size_t operator()(const zorvik::filekitcore::Verdict& v) const noexcept { return v.hashValue(); }
};
