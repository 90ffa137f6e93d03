#pragma once
// Windows and sheets tell the help which chapter belongs to them through a property of the window
// object; a sheet without one belongs to the file operations.

#include "AppShell/Help/HelpTopic.h"

#include <optional>

class QObject;

namespace zorvik::appshell {

void setHelpTopic(QObject& window, HelpTopic topic);
// The topic the window was given, none without one.
std::optional<HelpTopic> helpTopic(const QObject& window);
// What a sheet reports: its own topic, else `fileOperations`.
HelpTopic sheetHelpTopic(const QObject& sheet);

}  // namespace zorvik::appshell
