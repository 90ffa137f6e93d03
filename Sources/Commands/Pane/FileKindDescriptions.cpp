#include "Commands/Pane/FileKindDescriptions.h"

#include "Commands/ContentTypeService.h"
#include "Commands/Pane/KindTexts.h"
#include "Commands/Pane/PaneSorter.h"
#include "FileKitCore/Paths/FileItem.h"
#include "FileKitCore/HashCombine.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace zorvik::commands {

using filekitcore::FileItem;
using filekitcore::FileKind;
using Base = ContentTypeService::Base;

namespace {

// Lower case for valid UTF-8, ASCII letters only for any other bytes.
std::string lowercased(const std::string& text) {
    if (filekitcore::unicode::isASCII(text) || !filekitcore::unicode::isValidUTF8(text)) {
        std::string out = text;
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

}  // namespace

std::size_t FileKindDescriptions::KeyHash::operator()(const Key& key) const noexcept {
    std::size_t seed = 0;
    filekitcore::hashField(seed, key.lowercasedExtension);
    filekitcore::hashField(seed, key.isDirectory);
    filekitcore::hashField(seed, key.isPackage);
    filekitcore::hashField(seed, key.isSymlink);
    filekitcore::hashField(seed, key.isExecutable);
    filekitcore::hashField(seed, key.isOther);
    return seed;
}

FileKindDescriptions::FileKindDescriptions(std::shared_ptr<const ContentTypeService> types)
    : types_(types ? std::move(types) : ContentTypeService::system()) {}

FileKindDescriptions::~FileKindDescriptions() = default;

const FileKindDescriptions::Entry& FileKindDescriptions::entry(const FileItem& item) {
    // A plain file's key follows from its extension as written and its executable bit.
    std::string_view extension;
    const bool executable = (item.mode & 0111) != 0;
    if (item.kind == FileKind::file) {
        extension = PaneSorter::fileExtension(item.name);
        if (lastFileEntry_ && executable == lastFileExecutable_ && extension == lastFileExtension_) return *lastFileEntry_;
    }
    Key k = key(item);
    auto found = memo_.find(k);
    if (found == memo_.end()) {
        Entry e{describe(k), symbol(k)};
        found = memo_.emplace(std::move(k), std::move(e)).first;
    }
    if (item.kind == FileKind::file) {
        lastFileExtension_.assign(extension);
        lastFileExecutable_ = executable;
        lastFileEntry_ = &found->second;
    }
    return found->second;
}

FileKindDescriptions::Key FileKindDescriptions::key(const FileItem& item) const {
    Key k;
    switch (item.kind) {
        case FileKind::directory:
            k.lowercasedExtension = lowercased(PaneSorter::split(item.name, FileKind::directory, *types_).ext);
            k.isDirectory = true;
            k.isPackage = !k.lowercasedExtension.empty();
            break;
        case FileKind::symlink: k.isSymlink = true; break;
        case FileKind::other: k.isOther = true; break;
        case FileKind::file:
            k.lowercasedExtension = lowercased(PaneSorter::split(item.name, FileKind::file, *types_).ext);
            k.isExecutable = (item.mode & 0111) != 0;
            break;
    }
    return k;
}

std::optional<std::string> FileKindDescriptions::systemDescription(const std::optional<std::string>& type) const {
    if (!type || types_->isDynamic(*type)) return std::nullopt;
    auto description = types_->localizedDescription(*type);
    if (!description || description->empty()) return std::nullopt;
    return description;
}

std::string FileKindDescriptions::describe(const Key& k) const {
    if (k.isSymlink) return std::string(kindtext::symlink);
    if (k.isOther) return std::string(kindtext::unknown);
    if (k.isDirectory && k.isPackage) {
        if (auto d = systemDescription(types_->typeForExtension(k.lowercasedExtension, Base::folder))) return *d;
        return std::string(kindtext::package);
    }
    if (k.isDirectory) return std::string(kindtext::folder);
    if (!k.lowercasedExtension.empty()) {
        if (auto d = systemDescription(types_->typeForExtension(k.lowercasedExtension, Base::data))) return *d;
        return std::string(k.isExecutable ? kindtext::executable : kindtext::unknown);
    }
    return std::string(k.isExecutable ? kindtext::executable : kindtext::file);
}

FileSymbol FileKindDescriptions::symbol(const Key& k) const {
    if (k.isDirectory || k.isSymlink) return FileSymbol::system;
    if (k.isOther) return FileSymbol::special;
    if (!k.lowercasedExtension.empty()) {
        auto type = types_->typeForExtension(k.lowercasedExtension, Base::data);
        if (type && !types_->isDynamic(*type)) {
            if (auto s = fileSymbol(*type)) return *s;
        }
    }
    return k.isExecutable ? FileSymbol::executable : FileSymbol::document;
}

std::optional<FileSymbol> FileKindDescriptions::fileSymbol(const std::string& type) const {
    const auto is = [&](Base base) { return types_->conforms(type, base); };
    if (is(Base::diskImage)) return FileSymbol::diskImage;
    if (is(Base::pdf)) return FileSymbol::pdf;
    if (is(Base::image)) return FileSymbol::image;
    if (is(Base::movie)) return FileSymbol::movie;
    if (is(Base::audio)) return FileSymbol::audio;
    if (is(Base::spreadsheet) || is(Base::commaSeparatedText) || is(Base::tabSeparatedText))
        return FileSymbol::spreadsheet;
    if (is(Base::presentation)) return FileSymbol::presentation;
    for (const auto& rich : richTextTypes()) {
        if (types_->conforms(type, rich)) return FileSymbol::richText;
    }
    if (is(Base::sourceCode) || is(Base::script) || is(Base::json) || is(Base::xml) || is(Base::html))
        return FileSymbol::code;
    if (is(Base::archive)) return FileSymbol::archive;
    if (is(Base::text)) return FileSymbol::plainText;
    if (is(Base::executable)) return FileSymbol::executable;
    return std::nullopt;
}

const std::vector<std::string>& FileKindDescriptions::richTextTypes() const {
    if (!richTextTypes_) {
        std::vector<std::string> list;
        if (auto rtf = types_->type("application/rtf")) list.push_back(*rtf);
        for (const char* id : {"text/markdown", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                               "application/msword", "application/x-iwork-pages-sffpages", "application/vnd.apple.pages",
                               "application/vnd.oasis.opendocument.text"}) {
            if (auto t = types_->type(id)) list.push_back(*t);
        }
        richTextTypes_ = std::move(list);
    }
    return *richTextTypes_;
}

}  // namespace zorvik::commands
