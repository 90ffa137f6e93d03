#pragma once
// How a listing is to put the cursor back, and the identity of one folder-size computation.

#include "Commands/FSLocation.h"
#include "FileKitCore/Uuid.h"

#include <memory>
#include <string>
#include <variant>

namespace zorvik::commands {

struct CursorRestore {
    struct Fresh {};
    struct Row {
        CursorRow row;
    };
    struct Named {
        std::string name;
    };
    struct RowOrName {
        CursorRow row;
        std::string name;
    };
    struct ItemOr {
        filekitcore::FileID id;
        std::shared_ptr<const CursorRestore> otherwise;
    };

    std::variant<Fresh, Row, Named, RowOrName, ItemOr> value;

    // No wish: the default cursor applies.
    static CursorRestore fresh() { return {Fresh{}}; }
    // Exactly this row.
    static CursorRestore row(CursorRow r) { return {Row{std::move(r)}}; }
    // The entry with this name.
    static CursorRestore named(std::string n) { return {Named{std::move(n)}}; }
    // The row when it is there, else the entry with the name.
    static CursorRestore rowOrName(CursorRow r, std::string n) { return {RowOrName{std::move(r), std::move(n)}}; }
    // The entry with this id when it is there, else whatever `otherwise` gives.
    static CursorRestore itemOr(filekitcore::FileID id, CursorRestore otherwise) {
        return {ItemOr{std::move(id), std::make_shared<const CursorRestore>(std::move(otherwise))}};
    }

    bool isFresh() const { return std::holds_alternative<Fresh>(value); }
    bool operator==(const CursorRestore& other) const;
};

struct FolderSizeKey {
    filekitcore::Uuid tabID;
    filekitcore::FileID id;

    bool operator==(const FolderSizeKey&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::FolderSizeKey> {
    std::size_t operator()(const zorvik::commands::FolderSizeKey& k) const noexcept {
        return std::hash<zorvik::filekitcore::Uuid>{}(k.tabID) * 31 + std::hash<zorvik::filekitcore::FileID>{}(k.id);
    }
};
