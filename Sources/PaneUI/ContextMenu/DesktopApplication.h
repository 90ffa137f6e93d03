#pragma once
// How an application that can open a file is shown: the display name and icon of its desktop
// entry, read through GIO. An entry is named by its desktop file id ("org.example.Viewer.desktop")
// or by the absolute path of its desktop file.

#include <QIcon>
#include <QString>

#include <string>

namespace zorvik::paneui {

struct DesktopApplication {
    QString displayName;
    QIcon icon;

    // For an entry GIO cannot read: the id without its ".desktop" ending and no icon.
    static DesktopApplication describe(const std::string& entry);
};

}  // namespace zorvik::paneui
