#pragma once
// The preview engine's content types over the system's content type service.

#include "Commands/ContentTypeService.h"
#include "Preview/ContentTypes.h"

#include <memory>

namespace zorvik::commands {

class PreviewContentTypes final : public preview::ContentTypes {
public:
    explicit PreviewContentTypes(std::shared_ptr<const ContentTypeService> service = ContentTypeService::system());
    // One instance over the system's service for the whole process.
    static const PreviewContentTypes& system();

    std::optional<std::string> typeOfExtension(std::string_view extension) const override;
    std::optional<std::string> named(Named named) const override;
    std::optional<std::string> type(std::string_view identifier) const override;
    using preview::ContentTypes::conforms;
    bool conforms(const std::string& type, const std::string& to) const override;
    std::optional<std::string> description(const std::string& type) const override;

private:
    std::shared_ptr<const ContentTypeService> service_;
};

}  // namespace zorvik::commands
