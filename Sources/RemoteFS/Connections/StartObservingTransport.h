#pragma once
// A transport that reports the ssh process id as soon as its base transport has started.

#include "RemoteFS/Transport/SFTPTransport.h"

#include <functional>
#include <memory>

namespace zorvik::remotefs {

class StartObservingTransport final : public SFTPTransport {
public:
    using OnStart = std::function<void(std::optional<std::int32_t> processID)>;

    StartObservingTransport(std::shared_ptr<SFTPTransport> base, OnStart onStart);

    // A failed start is passed on without calling onStart.
    std::expected<filekitcore::Stream<std::vector<std::uint8_t>>, filekitcore::AnyError> start() override;
    std::expected<void, SFTPSessionError> send(std::span<const std::uint8_t> bytes) override;
    TransportTermination shutdown(filekitcore::ClockDuration grace) override;
    std::optional<std::int32_t> processID() const override;

private:
    std::shared_ptr<SFTPTransport> base_;
    OnStart onStart_;
};

}  // namespace zorvik::remotefs
