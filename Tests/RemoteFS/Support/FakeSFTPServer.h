#pragma once
// A scripted SFTP server for the backend's tests: what a real sftp-server cannot be made to do
// (names with a slash, endless empty READDIR replies, READ replies out of order, silence). The
// client's requests are decoded as they are sent; the test's handler answers each one through
// reply(), at once or later. RecordingTransport wraps a real transport and notes the type of
// every packet the client sends.

#include "RemoteFS/SFTP/SFTPPacketReader.h"
#include "RemoteFS/SFTP/SFTPPacketType.h"
#include "RemoteFS/SFTP/SFTPPacketWriter.h"
#include "RemoteFS/Transport/SFTPTransport.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::remotefs::test {

// One request as the client sent it.
struct FakeRequest {
    SFTPPacketType type{};
    std::uint32_t id = 0;
    std::string path;         // the first string: path or handle (the extension name for EXTENDED)
    std::uint64_t offset = 0;  // READ, WRITE
    std::uint32_t length = 0;  // READ; the data's byte count of WRITE
    std::optional<SFTPAttributes> attributes;  // OPEN, FSETSTAT, SETSTAT
    std::uint32_t flags = 0;   // OPEN
};

// Cuts the client's bytes into packets and decodes the fields the tests look at.
class RequestDecoder {
public:
    std::vector<FakeRequest> append(std::span<const std::uint8_t> bytes) {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        std::vector<FakeRequest> requests;
        while (buffer_.size() >= 4) {
            const std::size_t length = std::size_t(buffer_[0]) << 24 | std::size_t(buffer_[1]) << 16 |
                                       std::size_t(buffer_[2]) << 8 | std::size_t(buffer_[3]);
            if (buffer_.size() < 4 + length) break;
            requests.push_back(decode({buffer_.data() + 4, length}));
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(4 + length));
        }
        return requests;
    }

private:
    static FakeRequest decode(std::span<const std::uint8_t> packet) {
        SFTPPacketReader reader(packet);
        FakeRequest request;
        request.type = static_cast<SFTPPacketType>(reader.byte().value_or(0));
        request.id = reader.u32().value_or(0);
        if (request.type == SFTPPacketType::init) return request;
        if (auto first = reader.string(1 << 20)) request.path.assign(first->begin(), first->end());
        if (request.type == SFTPPacketType::read) {
            request.offset = reader.u64().value_or(0);
            request.length = reader.u32().value_or(0);
        } else if (request.type == SFTPPacketType::write) {
            request.offset = reader.u64().value_or(0);
            if (auto data = reader.string(1 << 20)) request.length = static_cast<std::uint32_t>(data->size());
        } else if (request.type == SFTPPacketType::open) {
            request.flags = reader.u32().value_or(0);
            if (auto attributes = reader.attributes()) request.attributes = *attributes;
        } else if (request.type == SFTPPacketType::fsetstat || request.type == SFTPPacketType::setstat) {
            if (auto attributes = reader.attributes()) request.attributes = *attributes;
        }
        return request;
    }
    std::vector<std::uint8_t> buffer_;
};

inline std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// Reply packets.
struct FakeReply {
    static SFTPBytes status(std::uint32_t id, std::uint32_t code) {
        return SFTPPacketWriter(SFTPPacketType::status).u32(id).u32(code).string("").string("").packet();
    }
    static SFTPBytes handle(std::uint32_t id, std::string_view handle) {
        return SFTPPacketWriter(SFTPPacketType::handle).u32(id).string(handle).packet();
    }
    static SFTPBytes data(std::uint32_t id, std::span<const std::uint8_t> bytes) {
        return SFTPPacketWriter(SFTPPacketType::data).u32(id).string(bytes).packet();
    }
    static SFTPBytes attrs(std::uint32_t id, const SFTPAttributes& attributes) {
        return SFTPPacketWriter(SFTPPacketType::attrs).u32(id).attributes(attributes).packet();
    }
    static SFTPBytes names(std::uint32_t id, const std::vector<SFTPNameEntry>& entries) {
        SFTPPacketWriter writer(SFTPPacketType::name);
        writer.u32(id).u32(static_cast<std::uint32_t>(entries.size()));
        for (const auto& entry : entries) writer.string(entry.filename).string(entry.longname).attributes(entry.attributes);
        return writer.packet();
    }
    static SFTPBytes path(std::uint32_t id, std::string_view path) {
        return names(id, {SFTPNameEntry{bytesOf(path), {}, {}}});
    }
};

class FakeSFTPServer final : public SFTPTransport {
public:
    using Handler = std::function<void(const FakeRequest&)>;

    // `extensions` go into VERSION; `limits` answers limits@openssh.com when offered.
    explicit FakeSFTPServer(std::vector<std::pair<std::string, std::string>> extensions = {},
                            std::optional<SFTPServerLimits> limits = std::nullopt)
        : extensions_(std::move(extensions)), limits_(limits) {
        if (limits_) extensions_.emplace_back("limits@openssh.com", "1");
        auto [stream, continuation] = filekitcore::makeStream<std::vector<std::uint8_t>>();
        stream_ = std::move(stream);
        feed_.emplace(std::move(continuation));
    }

    // Answers every request after the handshake; replaced at any time.
    void setHandler(Handler handler) {
        std::lock_guard guard(lock_);
        handler_ = std::move(handler);
    }
    void reply(const SFTPBytes& packet) { feed_->yield(packet); }

    std::vector<FakeRequest> requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }
    std::size_t count(SFTPPacketType type) const {
        std::lock_guard guard(lock_);
        return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                      [&](const FakeRequest& r) { return r.type == type; }));
    }
    // Waits (10 s at most) until `n` requests of the type have come.
    bool waitFor(SFTPPacketType type, std::size_t n) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(10), [&] {
            return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                          [&](const FakeRequest& r) { return r.type == type; })) >= n;
        });
    }

    std::expected<filekitcore::Stream<std::vector<std::uint8_t>>, filekitcore::AnyError> start() override {
        return std::move(stream_);
    }
    std::expected<void, SFTPSessionError> send(std::span<const std::uint8_t> bytes) override {
        Handler handler;
        std::vector<FakeRequest> decoded;
        {
            std::lock_guard guard(lock_);
            if (closed_) return std::unexpected(SFTPSessionError::connectionClosed());
            decoded = decoder_.append(bytes);
            requests_.insert(requests_.end(), decoded.begin(), decoded.end());
            handler = handler_;
            changed_.notify_all();
        }
        for (const auto& request : decoded) {
            if (request.type == SFTPPacketType::init) {
                SFTPPacketWriter version(SFTPPacketType::version);
                version.u32(3);
                for (const auto& [name, data] : extensions_) version.string(name).string(data);
                reply(version.packet());
            } else if (request.type == SFTPPacketType::extended && request.path == "limits@openssh.com" && limits_) {
                reply(SFTPPacketWriter(SFTPPacketType::extendedReply)
                          .u32(request.id)
                          .u64(limits_->maxPacketLength)
                          .u64(limits_->maxReadLength)
                          .u64(limits_->maxWriteLength)
                          .u64(limits_->maxOpenHandles)
                          .packet());
            } else if (handler) {
                handler(request);
            }
        }
        return {};
    }
    TransportTermination shutdown(filekitcore::ClockDuration) override {
        {
            std::lock_guard guard(lock_);
            closed_ = true;
        }
        feed_->finish();
        return TransportTermination::clean();
    }
    std::optional<std::int32_t> processID() const override { return std::nullopt; }

private:
    std::vector<std::pair<std::string, std::string>> extensions_;
    std::optional<SFTPServerLimits> limits_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    RequestDecoder decoder_;
    std::vector<FakeRequest> requests_;
    Handler handler_;
    bool closed_ = false;
    filekitcore::Stream<std::vector<std::uint8_t>> stream_;
    std::optional<filekitcore::StreamContinuation<std::vector<std::uint8_t>>> feed_;
};

// A real transport whose outgoing requests are noted.
class RecordingTransport final : public SFTPTransport {
public:
    explicit RecordingTransport(std::shared_ptr<SFTPTransport> inner) : inner_(std::move(inner)) {}

    std::vector<FakeRequest> requests(SFTPPacketType type) const {
        std::lock_guard guard(lock_);
        std::vector<FakeRequest> found;
        std::copy_if(requests_.begin(), requests_.end(), std::back_inserter(found),
                     [&](const FakeRequest& r) { return r.type == type; });
        return found;
    }

    std::size_t count(SFTPPacketType type) const {
        std::lock_guard guard(lock_);
        return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                      [&](const FakeRequest& r) { return r.type == type; }));
    }
    std::expected<filekitcore::Stream<std::vector<std::uint8_t>>, filekitcore::AnyError> start() override {
        return inner_->start();
    }
    std::expected<void, SFTPSessionError> send(std::span<const std::uint8_t> bytes) override {
        {
            std::lock_guard guard(lock_);
            auto decoded = decoder_.append(bytes);
            requests_.insert(requests_.end(), decoded.begin(), decoded.end());
        }
        return inner_->send(bytes);
    }
    TransportTermination shutdown(filekitcore::ClockDuration grace) override { return inner_->shutdown(grace); }
    std::optional<std::int32_t> processID() const override { return inner_->processID(); }

private:
    std::shared_ptr<SFTPTransport> inner_;
    mutable std::mutex lock_;
    RequestDecoder decoder_;
    std::vector<FakeRequest> requests_;
};

}  // namespace zorvik::remotefs::test
