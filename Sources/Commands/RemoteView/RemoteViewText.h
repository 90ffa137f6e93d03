#pragma once
// Texts of the copies of server and archive files made for viewing.

#include <string>

namespace zorvik::commands::RemoteViewText {

// "Lade " + name + " zum Ansehen".
std::string jobTitle(const std::string& name);

}  // namespace zorvik::commands::RemoteViewText
