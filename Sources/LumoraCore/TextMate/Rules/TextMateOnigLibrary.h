#pragma once
// The regular-expression library as the rules see it: it makes a scanner over a list of patterns
// and prepares a line for searching. The application's library is built on OnigScanner.

#include "FileKitCore/AnyError.h"

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::lumoracore {

class OnigString;
class TextMateOnigScanner;

class TextMateOnigLibrary {
public:
    virtual ~TextMateOnigLibrary() = default;
    // A scanner over the patterns in this order; fails with the library's own error.
    virtual std::expected<std::unique_ptr<TextMateOnigScanner>, filekitcore::AnyError> createOnigScanner(
        const std::vector<std::string>& patterns) = 0;
    // By default the text wrapped as it is.
    virtual std::shared_ptr<const OnigString> createOnigString(std::string_view text);
};

class NativeTextMateOnigLibrary final : public TextMateOnigLibrary {
public:
    std::expected<std::unique_ptr<TextMateOnigScanner>, filekitcore::AnyError> createOnigScanner(
        const std::vector<std::string>& patterns) override;
};

}  // namespace zorvik::lumoracore
