#pragma once
// A backend that passes every call to another one and lets a test act just before the metadata
// of a save's temporary file is carried over (change the target, kill the server), or after it.

#include "Commands/Editor/EditorSaver.h"
#include "FileOps/Support/FaultyFileSystem.h"

#include <ostream>

#include <functional>

namespace zorvik::commands {

// Shown by the test framework for outcomes that differ.
inline void PrintTo(const SaveOutcome& o, std::ostream* out) {
    static const char* kinds[] = {"saved", "conflict", "refused"};
    *out << kinds[static_cast<int>(o.kind)];
    if (o.kind == SaveOutcome::Kind::conflict) *out << (o.current ? " with the current file" : " without a file");
    if (o.kind == SaveOutcome::Kind::refused)
        *out << " kind " << static_cast<int>(o.refusal.kind) << " \"" << o.refusal.text << "\" leftover \""
             << o.refusal.leftover.value_or("") << "\"";
}

}  // namespace zorvik::commands

namespace zorvik::commands::testing {

class HookedFileSystem : public ::zorvik::testsupport::FaultyFileSystem {
public:
    explicit HookedFileSystem(filekitcore::FileSystem& inner) : FaultyFileSystem(inner), inner_(inner) {}

    // Called with the target and the temporary before adoptMetadata; an error fails that call.
    std::function<std::optional<filekitcore::AnyError>(const filekitcore::FSPath& from, const filekitcore::FSPath& onto)>
        beforeAdopt;
    // Makes ownership() fail for this path.
    std::optional<filekitcore::FSPath> ownershipFailsFor;

    filekitcore::FSResult<filekitcore::FileKind> resolvedKind(const filekitcore::FSPath& path) override {
        return inner_.resolvedKind(path);
    }
    filekitcore::FSResult<filekitcore::FSPath> resolvedPath(const filekitcore::FSPath& path) override {
        return inner_.resolvedPath(path);
    }
    filekitcore::FSResult<filekitcore::FileOwnership> ownership(const filekitcore::FSPath& path) override {
        if (ownershipFailsFor && *ownershipFailsFor == path)
            return std::unexpected(filekitcore::PosixError(EIO));
        return inner_.ownership(path);
    }
    filekitcore::FSResult<filekitcore::FileOwnership> adoptMetadata(const filekitcore::FSPath& from,
                                                                    const filekitcore::FSPath& onto) override {
        if (beforeAdopt)
            if (auto error = beforeAdopt(from, onto)) return std::unexpected(*error);
        return inner_.adoptMetadata(from, onto);
    }
    filekitcore::FSResult<void> flushTemp(const filekitcore::FSPath& temp, filekitcore::Durability durability) override {
        return inner_.flushTemp(temp, durability);
    }
    filekitcore::FSResult<std::vector<std::uint8_t>> readLink(const filekitcore::FSPath& path) override {
        return inner_.readLink(path);
    }

private:
    filekitcore::FileSystem& inner_;
};

}  // namespace zorvik::commands::testing
