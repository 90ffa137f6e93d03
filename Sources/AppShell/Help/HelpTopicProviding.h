#pragma once
// Windows and sheets tell the help which chapter belongs to them through a property of the window
// object; a sheet without one belongs to the file operations.

#include "AppShell/Help/HelpTopic.h"

#include <optional>
#include <string>

class QObject;

namespace zorvik::appshell {

// A window class that names its own help topic, and an anchor inside the chapter.
class HelpTopicProviding {
public:
    virtual ~HelpTopicProviding() = default;
    virtual HelpTopic helpTopic() const = 0;
    virtual std::optional<std::string> helpAnchor() const { return std::nullopt; }
};

void setHelpTopic(QObject& window, HelpTopic topic);
// The topic the window names itself, else the one it was given; none without either.
std::optional<HelpTopic> helpTopic(const QObject& window);
// The anchor the window names; none when it names none.
std::optional<std::string> helpAnchor(const QObject& window);
// What a sheet reports: its own topic, else `fileOperations`.
HelpTopic sheetHelpTopic(const QObject& sheet);

}  // namespace zorvik::appshell
