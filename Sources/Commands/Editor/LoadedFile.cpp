#include "Commands/Editor/LoadedFile.h"

#include "Commands/Editor/EditorTextCodec.h"

namespace zorvik::commands {

std::string LoadedFile::displayText() const {
    if (auto decoded = EditorTextCodec::decode(data)) return std::move(decoded->text);
    return EditorTextCodec::lossyUTF8(data);
}

std::optional<EditorTextFormat> LoadedFile::textFormat() const { return EditorTextCodec::format(data); }

}  // namespace zorvik::commands
