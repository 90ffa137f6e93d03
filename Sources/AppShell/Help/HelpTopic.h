#pragma once
// The help topics by which windows, sheets and requests name the help chapter that explains them.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zorvik::appshell {

enum class HelpTopic : std::uint8_t {
    start, panes, quickView, terminal, keys, fileOperations, conflicts, undo, search, batchRename,
    settings, permissions, sftp, editor, archives, smb, compare
};

inline constexpr std::array<HelpTopic, 17> allHelpTopics{
    HelpTopic::start,    HelpTopic::panes,       HelpTopic::quickView, HelpTopic::terminal,
    HelpTopic::keys,     HelpTopic::fileOperations, HelpTopic::conflicts, HelpTopic::undo,
    HelpTopic::search,   HelpTopic::batchRename, HelpTopic::settings,  HelpTopic::permissions,
    HelpTopic::sftp,     HelpTopic::editor,      HelpTopic::archives,  HelpTopic::smb,
    HelpTopic::compare};

// The case name ("fileOperations").
std::string_view rawValue(HelpTopic topic);
// The chapter the topic names ("file-operations").
std::string_view chapterID(HelpTopic topic);
// The anchor inside the chapter, for the one topic that names one.
std::optional<std::string_view> anchor(HelpTopic topic);

}  // namespace zorvik::appshell
