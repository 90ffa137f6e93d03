#include "Commands/CommandID.h"

#include "FileKitCore/Text/DecodingError.h"

#include <nlohmann/json.hpp>

namespace zorvik::commands {

nlohmann::json CommandID::encode() const { return rawValue; }

std::expected<CommandID, filekitcore::DecodingError> CommandID::decode(const nlohmann::json& json) {
    if (!json.is_string())
        return std::unexpected(filekitcore::DecodingError(filekitcore::DecodingError::Kind::typeMismatch, "",
                                                          "expected a string"));
    return CommandID(json.get<std::string>());
}

const std::unordered_set<CommandID>& CommandID::known() {
    static const std::unordered_set<CommandID> set{
#define ZORVIK_LIST_COMMAND_ID(name) CommandID(#name),
        ZORVIK_COMMAND_IDS(ZORVIK_LIST_COMMAND_ID)
#undef ZORVIK_LIST_COMMAND_ID
    };
    return set;
}

const std::unordered_set<CommandID>& CommandID::acceptingExplicitTarget() {
    static const std::unordered_set<CommandID> set{
        enter,       edit,         editExternally, rename,         copy,           move,         trash,
        deletePermanently,         quickLook,      toggleQuickView, openWith,      revealInFinder,
        batchRename, copyFullPath, copyName,       copyRelativePath, openAsArchive, openInDefaultApp,
        saveAsZip,
    };
    return set;
}

const std::unordered_set<CommandID>& CommandID::disabledDuringQuickView() {
    static const std::unordered_set<CommandID> set{
        enter,          parent,          reload,       edit,          editExternally, copy,
        move,           rename,          makeDirectory, newFile,      trash,          deletePermanently,
        batchRename,    markToggle,      markToggleAdvance, markToggleUp, markToggleDown, markAll,
        markNone,       markInvert,      markByPattern, unmarkByPattern, sortByName,  sortByKind,
        sortByExtension, sortBySize,     sortByDate,   sortByPath,    toggleSortDescending,
        disconnectFromServer,
    };
    return set;
}

}  // namespace zorvik::commands
