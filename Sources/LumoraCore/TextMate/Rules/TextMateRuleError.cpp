#include "LumoraCore/TextMate/Rules/TextMateRuleError.h"

namespace zorvik::lumoracore {

std::string TextMateRuleError::describe() const {
    switch (kind) {
    case Kind::missingRule: return "No compiled TextMate rule is registered for id " + std::to_string(value);
    case Kind::invalidScannerPatternIndex:
        return "The Oniguruma scanner returned invalid pattern index " + std::to_string(value);
    case Kind::missingResolvedEndPattern: return "A begin/end rule with back references requires a resolved end pattern";
    case Kind::unsupportedCaptureRuleOperation: return "Capture rules cannot be collected or compiled directly";
    case Kind::disposedCompiledRule: return "The compiled TextMate rule has been disposed";
    }
    return "TextMate rule error";
}

}  // namespace zorvik::lumoracore
