#include "FileKitCore/Operations/Verdict.h"

#include "FileKitCore/HashCombine.h"

#include <algorithm>
#include <array>

namespace zorvik::filekitcore {

namespace {

constexpr std::array<std::string_view, 9> payloadFreeNames = {
    "cancel", "skip", "replace", "merge", "autoRename",
    "overwriteWhenOlder", "skipIdentical", "retry", "replaceInvalidChars",
};

std::array<std::vector<Verdict>, allConflictKinds.size()> makeOfferedTable() {
    const Verdict cancel = Verdict::cancel(), skip = Verdict::skip(), replace = Verdict::replace(),
                  merge = Verdict::merge(), autoRename = Verdict::autoRename(),
                  older = Verdict::overwriteWhenOlder(), identical = Verdict::skipIdentical(),
                  retry = Verdict::retry(), invalid = Verdict::replaceInvalidChars();
    // Stands for a rename to a name the user types.
    const Verdict rename = Verdict::rename({});
    return {{
        {cancel, skip, replace, rename, autoRename, older, identical},  // fileCollision
        {cancel, skip, merge, rename, autoRename},                      // directoryCollision
        {cancel, skip, rename, autoRename},                             // caseFoldCollision
        {cancel, skip, rename, autoRename},                             // normalizationFoldCollision
        {cancel, skip, rename, autoRename},                             // sourceInternalCollision
        {cancel, skip, identical, replace},                             // identicalFile
        {cancel, skip, autoRename},                                     // sameFile
        {cancel, skip, rename},                                         // nameTooLong
        {cancel, skip, rename},                                         // pathTooLong
        {cancel, skip, rename, invalid},                                // invalidCharacter
        {cancel, skip, replace},                                        // metadataLoss
        {cancel, skip, retry},                                          // permissionDenied
        {cancel, skip, replace},                                        // dataless
        {cancel, skip, retry},                                          // sourceIncomplete
    }};
}

}  // namespace

std::optional<std::string_view> Verdict::name() const {
    if (kind_ == Kind::rename) return std::nullopt;
    return payloadFreeNames[static_cast<std::size_t>(kind_)];
}

std::optional<Verdict> Verdict::named(std::string_view name) {
    for (std::size_t i = 0; i < payloadFreeNames.size(); ++i)
        if (payloadFreeNames[i] == name) return Verdict(static_cast<Kind>(i));
    return std::nullopt;
}

const std::vector<Verdict>& Verdict::offered(ConflictKind kind) {
    static const auto table = makeOfferedTable();
    return table[static_cast<std::size_t>(kind)];
}

bool Verdict::isOffered(ConflictKind kind) const {
    const auto& verdicts = offered(kind);
    return std::ranges::any_of(verdicts, [this](const Verdict& v) { return v.kind_ == kind_; });
}

bool Verdict::isTransferable() const {
    switch (kind_) {
        case Kind::cancel:
        case Kind::retry:
        case Kind::rename:
            return false;
        case Kind::skip:
        case Kind::replace:
        case Kind::merge:
        case Kind::autoRename:
        case Kind::overwriteWhenOlder:
        case Kind::skipIdentical:
        case Kind::replaceInvalidChars:
            return true;
    }
    return false;
}

std::size_t Verdict::hashValue() const {
    std::size_t seed = static_cast<std::size_t>(kind_);
    if (kind_ == Kind::rename) hashField(seed, newName_);
    return seed;
}

}  // namespace zorvik::filekitcore
