#pragma once
// Name resolution for one computation: each host text, exactly as given, is resolved at most once;
// an empty answer is remembered too. A fresh memo is made for every computation, so nothing is
// cached between them. Used by one thread at a time.

#include "NetShares/NetShareNames.h"

#include <map>
#include <set>
#include <string>

namespace zorvik::appshell {

class ResolutionMemo {
public:
    explicit ResolutionMemo(netshares::HostResolver resolver) : resolver_(std::move(resolver)) {}
    ResolutionMemo(const ResolutionMemo&) = delete;
    ResolutionMemo& operator=(const ResolutionMemo&) = delete;

    const std::set<std::string>& lookup(const std::string& host) {
        auto found = cache_.find(host);
        if (found == cache_.end()) found = cache_.emplace(host, resolver_ ? resolver_(host) : std::set<std::string>{}).first;
        return found->second;
    }
    // A resolver over this memo; valid while the memo lives.
    netshares::HostResolver resolver() {
        return [this](const std::string& host) { return lookup(host); };
    }

private:
    netshares::HostResolver resolver_;
    std::map<std::string, std::set<std::string>> cache_;
};

}  // namespace zorvik::appshell
