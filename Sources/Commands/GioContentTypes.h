#pragma once
// Content types from the shared MIME database (through GIO). Descriptions are read in
// one language from the database's own translations; a type without a translation in
// that language has no description.

#include "Commands/ContentTypeService.h"

#include <memory>
#include <string>

namespace zorvik::commands {

class GioContentTypes final : public ContentTypeService {
public:
    // `language`: the xml:lang of the descriptions to read, for instance "de".
    explicit GioContentTypes(std::string language = "de");
    ~GioContentTypes() override;

    std::optional<std::string> typeForExtension(std::string_view ext, Base base) const override;
    bool isDynamic(const std::string& type) const override;
    std::optional<std::string> localizedDescription(const std::string& type) const override;
    bool conforms(const std::string& type, Base base) const override;
    bool conforms(const std::string& type, const std::string& other) const override;
    std::optional<std::string> type(std::string_view identifier) const override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zorvik::commands
