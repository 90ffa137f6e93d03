#include "FileKitCore/Operations/UndoStep.h"

#include "FileKitCore/HashCombine.h"

namespace zorvik::filekitcore {

namespace {

template <class T>
void hashOptional(std::size_t& seed, const std::optional<T>& value) {
    hashCombine(seed, value ? 1 : 0);
    if (value) hashField(seed, *value);
}

struct PayloadHasher {
    std::size_t& seed;

    void operator()(const UndoStep::MoveBack& s) const {
        hashField(seed, s.from);
        hashField(seed, s.to);
        hashOptional(seed, s.landed);
    }
    void operator()(const UndoStep::RestoreFromTrash& s) const {
        hashField(seed, s.trashURL);
        hashField(seed, s.original);
        hashOptional(seed, s.landed);
    }
    void operator()(const UndoStep::RestoreBackup& s) const {
        hashField(seed, s.backup);
        hashField(seed, s.over);
        hashOptional(seed, s.identity);
        hashOptional(seed, s.landed);
    }
    void operator()(const UndoStep::RevertHalfMove& s) const {
        hashField(seed, s.copy);
        hashField(seed, s.source);
        hashOptional(seed, s.identity);
        hashOptional(seed, s.original);
        hashOptional(seed, s.backup);
    }
    void operator()(const UndoStep::RemoveCreated& s) const {
        hashField(seed, s.path);
        hashOptional(seed, s.identity);
    }
    void operator()(const UndoStep::RecreateDirectory& s) const {
        hashField(seed, s.path);
        hashOptional(seed, s.modified);
    }
};

}  // namespace

std::optional<FSPath> UndoStep::backup() const {
    if (auto* s = std::get_if<RestoreBackup>(&value)) return s->backup;
    if (auto* s = std::get_if<RevertHalfMove>(&value)) return s->backup;
    return std::nullopt;
}

}  // namespace zorvik::filekitcore

using namespace zorvik::filekitcore;

std::size_t std::hash<UndoStep>::operator()(const UndoStep& step) const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, step.value.index());
    std::visit(PayloadHasher{seed}, step.value);
    return seed;
}
