#include "Commands/Archives/SaveAsZipPrompting.h"

#include "Commands/Localization.h"

#include <utility>

namespace zorvik::commands {

std::string SaveAsZipRequest::Target::title() const {
    const char* key = role == Role::otherSide ? "Gegenseite: %@" : "Ordner der Dateien: %@";
    return localized(LocalizationValue(key, {folder.posix()}));
}

std::optional<std::string> SaveAsZipRequest::hiddenNote() const {
    if (hiddenCount < 1) return std::nullopt;
    return localized(LocalizationValue("Versteckte Einträge im ZIP (etwa .env oder .git): %lld",
                                       {std::to_string(hiddenCount)}));
}

SaveAsZipAnswer::SaveAsZipAnswer(std::string name, std::size_t target, std::optional<std::string_view> password,
                                 archivefs::ZipEncryption encryption)
    : name(std::move(name)), target(target), wantsPassword(password.has_value()) {
    if (password && !password->empty())
        protection = archivefs::ZipProtection{encryption, archivefs::ArchivePassphrase::make(*password)};
}

}  // namespace zorvik::commands
