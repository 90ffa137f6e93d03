#include "AppShell/Help/HelpTopic.h"

namespace zorvik::appshell {

std::string_view rawValue(HelpTopic topic) {
    switch (topic) {
    case HelpTopic::start: return "start";
    case HelpTopic::panes: return "panes";
    case HelpTopic::quickView: return "quickView";
    case HelpTopic::terminal: return "terminal";
    case HelpTopic::keys: return "keys";
    case HelpTopic::fileOperations: return "fileOperations";
    case HelpTopic::conflicts: return "conflicts";
    case HelpTopic::undo: return "undo";
    case HelpTopic::search: return "search";
    case HelpTopic::batchRename: return "batchRename";
    case HelpTopic::settings: return "settings";
    case HelpTopic::permissions: return "permissions";
    case HelpTopic::sftp: return "sftp";
    case HelpTopic::editor: return "editor";
    case HelpTopic::archives: return "archives";
    case HelpTopic::smb: return "smb";
    case HelpTopic::compare: return "compare";
    }
    return "start";
}

std::string_view chapterID(HelpTopic topic) {
    switch (topic) {
    case HelpTopic::quickView: return "quickview";
    case HelpTopic::fileOperations: return "file-operations";
    case HelpTopic::batchRename: return "batch-rename";
    default: return rawValue(topic);
    }
}

std::optional<std::string_view> anchor(HelpTopic topic) {
    if (topic == HelpTopic::batchRename) return "platzhalter";
    return std::nullopt;
}

}  // namespace zorvik::appshell
