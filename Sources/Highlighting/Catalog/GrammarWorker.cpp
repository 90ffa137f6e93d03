#include "Highlighting/Catalog/GrammarWorker.h"

#include "Highlighting/Catalog/GrammarGuard.h"
#include "Highlighting/Catalog/LenientPlistReader.h"
#include "Highlighting/Service/HighlightLimits.h"
#include "Highlighting/Service/OnigurumaLimits.h"
#include "LumoraCore/TextMate/Scanner/OnigScanner.h"
#include "LumoraCore/TextMate/Scanner/OnigString.h"

namespace zorvik::highlighting {

using Parsed = UserGrammarFolder::Parsed;

GrammarWorker::GrammarWorker(ParseHook onParse)
    : onParse_(std::move(onParse)), executor_(std::make_unique<HighlightThreadExecutor>()) {}

GrammarWorker::~GrammarWorker() = default;

std::set<std::string> GrammarWorker::firstLineMatches(const std::vector<std::string>& patterns, const std::string& line) {
    if (patterns.empty()) return {};
    return run([&] { return matchOnWorker(patterns, line); });
}

std::set<std::string> GrammarWorker::matchOnWorker(const std::vector<std::string>& patterns, const std::string& line) {
    OnigurumaLimits::applied();
    std::set<std::string> matching;
    std::shared_ptr<const lumoracore::OnigString> searched;
    for (const std::string& pattern : patterns) {
        if (matching.contains(pattern)) continue;
        lumoracore::OnigScanner* scanner = nullptr;
        if (const auto found = firstLineScanners_.find(pattern); found != firstLineScanners_.end()) {
            scanner = found->second.get();
        } else if (firstLineRejects_.contains(pattern)) {
            continue;
        } else if (static_cast<std::int64_t>(pattern.size()) > HighlightLimits::maxPatternBytes) {
            firstLineRejects_.insert(pattern);
            continue;
        } else {
            auto made = lumoracore::OnigScanner::make({pattern});
            if (!made) {
                firstLineRejects_.insert(pattern);
                continue;
            }
            scanner = made->get();
            firstLineScanners_.emplace(pattern, std::move(*made));
        }
        if (!searched) searched = lumoracore::OnigString::make(line);
        const auto match = scanner->findNextMatchSync(searched, 0, lumoracore::OnigFindOptions{});
        if (match && *match) matching.insert(pattern);
    }
    return matching;
}

GrammarWorker::FirstLineCache GrammarWorker::firstLineCache() {
    return run([&] { return FirstLineCache{firstLineScanners_.size(), firstLineRejects_.size()}; });
}

Parsed GrammarWorker::parseUser(std::string data, bool plist) {
    return run([&]() -> Parsed {
        if (onParse_) onParse_();
        std::optional<lumoracore::RawGrammar> grammar;
        if (plist) {
            auto decoded = LenientPlistReader::decodeGrammar(data);
            if (!decoded) return Parsed::undecodable();
            grammar = std::move(*decoded);
        } else {
            if (data.find('\0') != std::string::npos) return Parsed::undecodable();
            if (!GrammarGuard::checkJSONNesting(data)) return Parsed::undecodable();
            auto decoded = lumoracore::RawGrammar::decodePreservingKeyOrder(data);
            if (!decoded) return Parsed::undecodable();
            grammar = std::move(*decoded);
        }
        if (!GrammarGuard::checkDecoded(*grammar)) return Parsed::refused(std::move(*grammar));
        return Parsed::accepted(std::move(*grammar));
    });
}

Parsed GrammarWorker::parsePackage(std::string data) {
    return run([&]() -> Parsed {
        if (onParse_) onParse_();
        if (data.find('\0') != std::string::npos) return Parsed::unreadablePackage();
        if (!GrammarGuard::checkJSONNesting(data)) return Parsed::unreadablePackage();
        std::optional<ExtensionPackage> package = ExtensionPackage::decode(data);
        if (!package) return Parsed::unreadablePackage();
        return Parsed::decodedPackage(std::move(*package));
    });
}

}  // namespace zorvik::highlighting
