#pragma once
// The platform's database of content types, as the pane model asks it: the type of a
// filename extension, whether a type is only made up for an unknown extension, its
// description, and what it conforms to.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::commands {

class ContentTypeService {
public:
    // The predefined base types the pane model tests against.
    enum class Base {
        folder,
        package,
        data,
        diskImage,
        pdf,
        image,
        movie,
        audio,
        spreadsheet,
        commaSeparatedText,
        tabSeparatedText,
        presentation,
        rtf,
        sourceCode,
        script,
        json,
        xml,
        html,
        archive,
        text,
        executable,
        // Plain text and the types derived from it, except HTML, XHTML and RTF.
        plainText,
        shellScript,
        yaml,
        log,
        markdown,
        epub,
    };

    virtual ~ContentTypeService() = default;

    // The type of a filename extension (without the dot) that conforms to `base`; none
    // when the service has no such type. An unknown extension may give a dynamic type.
    virtual std::optional<std::string> typeForExtension(std::string_view ext, Base base) const = 0;
    // True for a type the service made up for an extension it does not know.
    virtual bool isDynamic(const std::string& type) const = 0;
    // The type's description in the service's language; none when it has none.
    virtual std::optional<std::string> localizedDescription(const std::string& type) const = 0;
    virtual bool conforms(const std::string& type, Base base) const = 0;
    virtual bool conforms(const std::string& type, const std::string& other) const = 0;
    // The type with this identifier, when the service knows one.
    virtual std::optional<std::string> type(std::string_view identifier) const = 0;

    // The system's service (shared-mime-info through GIO, descriptions in German).
    static std::shared_ptr<const ContentTypeService> system();
};

}  // namespace zorvik::commands
