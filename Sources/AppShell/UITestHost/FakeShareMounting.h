#pragma once
// Share mounting and mount table of the UI-test host mode: mounts nothing, builds a small fixed
// folder tree per requested share below a root folder and keeps the mount table in memory. The
// table only grows; the folders stay on disk. Called from any thread.

#include "NetShares/ShareMounting.h"

#include <filesystem>
#include <mutex>
#include <vector>

namespace zorvik::appshell {

class FakeShareMounting final : public netshares::ShareMounting, public netshares::MountTableReading {
public:
    // The file system id every fake share carries in its first half.
    static constexpr std::int32_t fakeFsid0 = 19277;
    // What each fixture file holds when it is written.
    static constexpr std::string_view fixtureContent = "Testinhalt\n";

    // Nothing is created until the first mount.
    explicit FakeShareMounting(std::filesystem::path root);

    const std::filesystem::path root;

    // Makes (or completes) root/<share> with bilder/2026/{urlaub,strand}.txt and dokumente/notiz.txt
    // (existing entries are kept) and answers the table's entry for that folder, new or earlier.
    // A folder or file that cannot be made: permissionDenied, the table unchanged.
    std::expected<netshares::MountedShare, netshares::NetShareError> mount(const netshares::SMBMountRequest& request,
                                                                           std::stop_token stop) override;
    void cancel() override {}
    std::vector<netshares::MountedShare> smbMounts() override;

private:
    std::mutex lock_;
    std::vector<netshares::MountedShare> table_;
};

}  // namespace zorvik::appshell
