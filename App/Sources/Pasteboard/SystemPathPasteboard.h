#pragma once
// Puts text, such as copied paths, on the desktop's clipboard for the commands.

#include <string>

class QClipboard;

namespace zorvik::app {

class SystemPathPasteboard {
public:
    // The application's clipboard; main thread only.
    SystemPathPasteboard();
    explicit SystemPathPasteboard(QClipboard* clipboard);

    // Replaces the clipboard's contents with the text as plain text.
    void write(const std::string& text);

private:
    QClipboard* clipboard_;
};

}  // namespace zorvik::app
