#include "AppShell/Sheets/NameSheetModel.h"

#include "AppShell/Sheets/SheetAnswer.h"
#include "Commands/Jobs/ConflictSheetModel.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <cstdint>

namespace zorvik::appshell {

namespace {

bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point at `i` and its length in bytes; an ill-formed byte stands for itself.
std::pair<char32_t, std::size_t> decodeAt(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return {0xFFFD, 1};
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
        c = (c << 6) | (next & 0x3F);
    }
    return {c, length};
}

NameSheetModel::Purpose defaultPurpose(const std::string& initial, std::optional<NameSheetModel::Purpose> purpose) {
    if (purpose) return *purpose;
    return initial.empty() ? NameSheetModel::Purpose::newFolder : NameSheetModel::Purpose::rename;
}

}  // namespace

NameSheetModel::NameSheetModel(std::string title, std::string initial, std::optional<Purpose> purpose)
    : title(std::move(title)), initial(initial), purpose(defaultPurpose(initial, purpose)), name_(std::move(initial)) {}

NameSheetModel::NameSheetModel(const commands::NameRequest& request)
    : NameSheetModel(request.title, request.initial, request.purpose) {}

void NameSheetModel::setName(std::string name) {
    if (name == name_) return;
    name_ = std::move(name);
    changes_.notify();
}

filekitcore::Subscription NameSheetModel::observe(std::function<void()> handler) {
    return changes_.subscribe([handler = std::move(handler)] { handler(); });
}

paneui::Utf16Range NameSheetModel::initialSelection() const {
    if (purpose == Purpose::newFile) return paneui::RenameEditSession::baseNameRange(initial);
    return {0, static_cast<int>(filekitcore::unicode::utf16Length(initial))};
}

void NameSheetModel::confirm() {
    std::string answer = trimmed(name_);
    if (answer.empty()) {
        answerOnce(onFinish, std::nullopt);
    } else {
        answerOnce(onFinish, std::move(answer));
    }
}

void NameSheetModel::cancel() { answerOnce(onFinish, std::nullopt); }

std::string NameSheetModel::trimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto [c, length] = decodeAt(text, begin);
        if (!isWhiteSpace(c)) break;
        begin += length;
    }
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        auto [c, length] = decodeAt(text, i);
        i += length;
        if (!isWhiteSpace(c)) end = i;
    }
    return std::string(text.substr(begin, end - begin));
}

bool NameSheetModel::isValidName(std::string_view text) {
    return commands::ConflictSheetModel::isUsableRenameName(trimmed(text));
}

}  // namespace zorvik::appshell
