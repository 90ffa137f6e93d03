#pragma once
// A server that loses what the test chooses: a real sftp-server over pipes performs every
// request, and the transport drops the chosen requests on their way or the chosen replies on
// theirs. Tests on a manual clock let time pass only while nothing but lost replies is owed.

#include "RemoteFS/SFTP/SFTPPacketAssembler.h"
#include "RemoteFS/SFTP/SFTPPacketReader.h"
#include "RemoteFS/Support/ChildSFTPTransport.h"
#include "RemoteFS/Support/FakeSFTPServer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvik::remotefs::test {

enum class Fate { pass, dropRequest, dropReply };

// Over a real sftp-server: every request is decided on by `fate` (in the order sent); a dropped
// request never reaches the server, a dropped reply is taken out of the server's answers.
class LosingTransport final : public SFTPTransport {
public:
    using Decide = std::function<Fate(const FakeRequest&)>;
    explicit LosingTransport(Decide decide) : inner_(std::make_shared<ChildSFTPTransport>()), decide_(std::move(decide)) {}

    std::expected<filekitcore::Stream<std::vector<std::uint8_t>>, filekitcore::AnyError> start() override {
        auto started = inner_->start();
        if (!started) return started;
        auto stream = std::make_shared<filekitcore::Stream<std::vector<std::uint8_t>>>(std::move(*started));
        return filekitcore::makePullStream<std::vector<std::uint8_t>>(
            [this, stream](std::stop_token stop) -> filekitcore::StreamNext<std::vector<std::uint8_t>> {
                for (;;) {
                    setReading(true);
                    auto next = stream->next(stop);
                    setReading(false);
                    if (!next || !*next) return next;
                    std::vector<std::uint8_t> kept;
                    auto packets = assembler_.append(**next);
                    if (!packets) return std::unexpected(filekitcore::AnyError(packets.error()));
                    for (const auto& packet : *packets) {
                        SFTPPacketReader reader(packet);
                        (void)reader.byte();
                        const auto id = reader.u32().value_or(0);
                        std::lock_guard guard(lock_);
                        awaited_.erase(id);
                        if (droppedReplies_.erase(id) > 0) continue;
                        const auto length = static_cast<std::uint32_t>(packet.size());
                        for (int shift = 24; shift >= 0; shift -= 8) kept.push_back(static_cast<std::uint8_t>(length >> shift));
                        kept.insert(kept.end(), packet.begin(), packet.end());
                    }
                    if (!kept.empty()) return std::optional(std::move(kept));
                }
            });
    }
    std::expected<void, SFTPSessionError> send(std::span<const std::uint8_t> bytes) override {
        std::vector<FakeRequest> requests;
        {
            std::lock_guard guard(lock_);
            requests = decoder_.append(bytes);
        }
        // The session sends one packet at a time.
        for (const auto& request : requests) {
            const Fate fate = request.type == SFTPPacketType::init ? Fate::pass : decide_(request);
            std::lock_guard guard(lock_);
            seen_.push_back(request);
            if (fate == Fate::dropRequest) return {};
            awaited_.insert(request.id);
            if (fate == Fate::dropReply) {
                droppedReplies_.insert(request.id);
                awaited_.erase(request.id);
            }
        }
        return inner_->send(bytes);
    }
    TransportTermination shutdown(filekitcore::ClockDuration grace) override { return inner_->shutdown(grace); }
    std::optional<std::int32_t> processID() const override { return inner_->processID(); }

    // The server owes no reply that is not dropped, and the session waits for the next bytes.
    bool onlyLostRepliesOwed() const {
        std::lock_guard guard(lock_);
        return reading_ && awaited_.empty();
    }
    std::vector<FakeRequest> seen() const {
        std::lock_guard guard(lock_);
        return seen_;
    }

private:
    void setReading(bool reading) {
        std::lock_guard guard(lock_);
        reading_ = reading;
    }

    std::shared_ptr<ChildSFTPTransport> inner_;
    Decide decide_;
    mutable std::mutex lock_;
    RequestDecoder decoder_;
    SFTPPacketAssembler assembler_;
    std::set<std::uint32_t> awaited_;
    std::set<std::uint32_t> droppedReplies_;
    std::vector<FakeRequest> seen_;
    bool reading_ = false;
};

// Decides the first request of `type` (of the extension `extension`, for EXTENDED) and, with
// `andLater`, every request sent after it.
inline LosingTransport::Decide lose(SFTPPacketType type, Fate fate, std::string extension = {},
                             std::optional<Fate> andLater = std::nullopt) {
    auto hit = std::make_shared<bool>(false);
    return [=](const FakeRequest& r) {
        if (*hit) return andLater.value_or(Fate::pass);
        if (r.type != type || (!extension.empty() && r.path != extension)) return Fate::pass;
        *hit = true;
        return fate;
    };
}

}  // namespace zorvik::remotefs::test
