#include "FileKitCore/Operations/JournalEntry.h"

#include "FileKitCore/HashCombine.h"

using namespace zorvik::filekitcore;

namespace {

template <class T>
void hashOptional(std::size_t& seed, const std::optional<T>& value) {
    hashCombine(seed, value ? 1 : 0);
    if (value) hashField(seed, *value);
}

}  // namespace

std::size_t std::hash<JournalEntry>::operator()(const JournalEntry& e) const noexcept {
    std::size_t seed = 0;
    hashField(seed, e.source);
    hashField(seed, e.target);
    hashOptional(seed, e.verdict);
    hashField(seed, e.state);
    hashOptional(seed, e.rawErrno);
    hashOptional(seed, e.epermCause);
    hashOptional(seed, e.failureCause);
    hashField(seed, e.bytesTransferred);
    hashOptional(seed, e.undo);
    hashOptional(seed, e.leftoverTemp);
    hashField(seed, e.cloned);
    hashField(seed, e.replacedWithoutUndo);
    return seed;
}
