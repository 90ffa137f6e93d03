#pragma once
// What the preview engine needs of the platform's content types: the type of a filename
// extension, predefined types by name, types by identifier, conformance and descriptions.
// Types are opaque strings of the implementation.

#include <optional>
#include <string>
#include <string_view>

namespace zorvik::preview {

class ContentTypes {
public:
    enum class Named {
        plainText,
        sourceCode,
        json,
        xml,
        yaml,
        propertyList,
        shellScript,
        log,
        commaSeparatedText,
        tabSeparatedText,
        image,
        pdf,
        movie,
        audio,
        rtf,
        html,
        presentation,
        spreadsheet,
        epub,
        text,
        data,
    };

    virtual ~ContentTypes() = default;

    // The type for a filename extension (as written, without the dot) that conforms to `data`;
    // none when the system has none.
    virtual std::optional<std::string> typeOfExtension(std::string_view extension) const = 0;
    // A predefined type; none when the system lacks it.
    virtual std::optional<std::string> named(Named named) const = 0;
    // The type with this identifier; none for an identifier the system does not know.
    virtual std::optional<std::string> type(std::string_view identifier) const = 0;
    // A type conforms to itself and to every type above it.
    virtual bool conforms(const std::string& type, const std::string& to) const = 0;
    virtual std::optional<std::string> description(const std::string& type) const = 0;

    // Conformance to a predefined type; false when the system lacks it.
    bool conforms(const std::string& type, Named to) const {
        auto n = named(to);
        return n && conforms(type, *n);
    }
};

}  // namespace zorvik::preview
