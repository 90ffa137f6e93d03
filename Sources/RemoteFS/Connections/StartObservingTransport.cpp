#include "RemoteFS/Connections/StartObservingTransport.h"

namespace zorvik::remotefs {

StartObservingTransport::StartObservingTransport(std::shared_ptr<SFTPTransport> base, OnStart onStart)
    : base_(std::move(base)), onStart_(std::move(onStart)) {}

std::expected<filekitcore::Stream<std::vector<std::uint8_t>>, filekitcore::AnyError> StartObservingTransport::start() {
    auto stream = base_->start();
    if (stream && onStart_) onStart_(base_->processID());
    return stream;
}

std::expected<void, SFTPSessionError> StartObservingTransport::send(std::span<const std::uint8_t> bytes) {
    return base_->send(bytes);
}

TransportTermination StartObservingTransport::shutdown(filekitcore::ClockDuration grace) {
    return base_->shutdown(grace);
}

std::optional<std::int32_t> StartObservingTransport::processID() const { return base_->processID(); }

}  // namespace zorvik::remotefs
