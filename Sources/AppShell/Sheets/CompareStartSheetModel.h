#pragma once
// The question before two folders are compared: the two folders as shown, and the options the
// user sets: subfolders and their depth, hidden entries, contents, direction. Answers once with the
// options, or none on cancel. Main thread only.

#include "Commands/Compare/CompareOptions.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::appshell {

struct CompareStartRequest {
    // The display name of a server endpoint; none: the path alone.
    using ServerName = std::function<std::optional<std::string>(const filekitcore::FSEndpoint&)>;

    filekitcore::FSPath left;
    filekitcore::FSPath right;
    commands::CompareOptions defaults;
    bool remoteInvolved = false;     // a side lies on a server
    bool readsWholeArchive = false;  // comparing contents reads a whole archive
    ServerName serverName;           // may be empty
};

class CompareStartSheetModel {
public:
    using Options = commands::CompareOptions;
    using Direction = commands::CompareDirectionMode;

    CompareStartSheetModel(const filekitcore::FSPath& left, const filekitcore::FSPath& right, const Options& defaults,
                           bool remoteInvolved, bool readsWholeArchive,
                           const CompareStartRequest::ServerName& serverName);
    explicit CompareStartSheetModel(const CompareStartRequest& request)
        : CompareStartSheetModel(request.left, request.right, request.defaults, request.remoteInvolved,
                                 request.readsWholeArchive, request.serverName) {}

    const std::string leftText;
    const std::string rightText;
    const bool remoteInvolved;
    const bool archiveInvolved;
    std::function<void(std::optional<Options>)> onFinish;

    bool recursive() const { return recursive_; }
    void setRecursive(bool on);
    const std::string& depthText() const { return depthText_; }
    void setDepthText(std::string text);
    bool includeHidden() const { return includeHidden_; }
    void setIncludeHidden(bool on);
    bool checkContent() const { return checkContent_; }
    void setCheckContent(bool on);
    Direction direction() const { return direction_; }
    void setDirection(Direction direction);
    // Told when one of the five values above changes.
    [[nodiscard]] filekitcore::Subscription observe(std::function<void()> handler);

    bool depthEnabled() const { return recursive_; }
    bool isValid() const;
    Options options() const;
    bool showsServerHint() const { return checkContent_ && remoteInvolved; }
    bool showsArchiveHint() const { return checkContent_ && archiveInvolved; }
    static std::string serverHint();
    static std::string archiveHint();

    // Answers the options when they are valid; otherwise nothing happens.
    void confirm();
    void cancel();

    // A depth limit: Unicode white space trimmed, an optional sign and ASCII digits within 64 bits,
    // at least 1. `valid` with no limit for an empty text.
    struct Depth {
        std::optional<std::int64_t> limit;
        bool valid = false;
        bool operator==(const Depth&) const = default;
    };
    static Depth parseDepth(std::string_view text);
    // The path as shown: "/a/b", or "name:/a/b" for a server the lookup names.
    static std::string pathText(const filekitcore::FSPath& path, const CompareStartRequest::ServerName& serverName);

private:
    template <class T>
    void assign(T& field, T value);

    bool recursive_;
    std::string depthText_;
    bool includeHidden_;
    bool checkContent_;
    Direction direction_;
    filekitcore::Observable<> changes_;
};

}  // namespace zorvik::appshell
