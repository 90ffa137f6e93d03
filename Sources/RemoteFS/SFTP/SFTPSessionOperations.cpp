// The request operations of SFTPSession: one per SFTP request, each a packet, an expectation
// and the rule that turns the one reply into a result.

#include "FileKitCore/Concurrency/TaskContext.h"
#include "RemoteFS/SFTP/SFTPExtension.h"
#include "RemoteFS/SFTP/SFTPPacketType.h"
#include "RemoteFS/SFTP/SFTPPacketWriter.h"
#include "RemoteFS/SFTP/SFTPSession.h"
#include "RemoteFS/SFTP/SFTPSessionState.h"

#include <limits>

namespace zorvik::remotefs {

using filekitcore::AnyError;
using filekitcore::CancellationError;

namespace {

using Packet = std::function<SFTPBytes(std::uint32_t)>;

// A request whose packet is the type, the id and one string.
Packet withString(SFTPPacketType type, std::span<const std::uint8_t> bytes) {
    return [type, value = SFTPBytes(bytes.begin(), bytes.end())](std::uint32_t id) {
        return SFTPPacketWriter(type).u32(id).string(value).packet();
    };
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

AnyError failed(SFTPSessionError error) { return AnyError(std::move(error)); }

SFTPSession::Result<SFTPAttributes> attributesOf(SFTPSession::Result<SFTPReply> reply) {
    if (!reply) return std::unexpected(reply.error());
    if (const auto* attrs = std::get_if<SFTPAttrsReply>(&*reply)) return attrs->attributes;
    if (const auto* status = std::get_if<SFTPStatusReply>(&*reply))
        return std::unexpected(failed(SFTPReplyCheck::statusError(*status)));
    return std::unexpected(failed(SFTPReplyCheck::typeMismatch()));
}

template <class T>
SFTPSession::Result<T> lifted(std::expected<T, SFTPSessionError> value) {
    if (!value) return std::unexpected(failed(std::move(value.error())));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*value);
}

SFTPSession::Result<void> statusOnly(SFTPSession::Result<SFTPReply> reply) {
    if (!reply) return std::unexpected(reply.error());
    return lifted(SFTPReplyCheck::statusOnly(*reply));
}

SFTPSession::Result<SFTPHandle> handleOf(SFTPSession::Result<SFTPReply> reply) {
    if (!reply) return std::unexpected(reply.error());
    return lifted(SFTPReplyCheck::handle(*reply));
}

SFTPSession::Result<std::string> singlePathOf(SFTPSession::Result<SFTPReply> reply) {
    if (!reply) return std::unexpected(reply.error());
    return lifted(SFTPReplyCheck::singlePath(*reply));
}

}  // namespace

std::optional<SFTPSessionError> SFTPSession::missingExtension(std::string_view name) const {
    std::lock_guard guard(state_->lock);
    if (!state_->info || !SFTPExtension::isOffered(name, state_->info->extensions))
        return SFTPSessionError::extensionMissing(std::string(name));
    return std::nullopt;
}

SFTPSession::Result<SFTPAttributes> SFTPSession::lstat(std::string_view path, SFTPRequestPriority priority) {
    return attributesOf(
        request(priority, SFTPExpectation::attrs(), std::nullopt, false, withString(SFTPPacketType::lstat, bytesOf(path))));
}

SFTPSession::Result<SFTPAttributes> SFTPSession::stat(std::string_view path, SFTPRequestPriority priority) {
    return attributesOf(
        request(priority, SFTPExpectation::attrs(), std::nullopt, false, withString(SFTPPacketType::stat, bytesOf(path))));
}

SFTPSession::Result<SFTPAttributes> SFTPSession::fstat(const SFTPHandle& handle, SFTPRequestPriority priority) {
    return attributesOf(
        request(priority, SFTPExpectation::attrs(), std::nullopt, false, withString(SFTPPacketType::fstat, handle.bytes)));
}

SFTPSession::Result<std::string> SFTPSession::realpath(std::string_view path, SFTPRequestPriority priority) {
    return singlePathOf(request(priority, SFTPExpectation::name(true), std::nullopt, false,
                                withString(SFTPPacketType::realpath, bytesOf(path))));
}

SFTPSession::Result<std::string> SFTPSession::expandPath(std::string_view path, SFTPRequestPriority priority) {
    if (auto missing = missingExtension(SFTPExtension::expandPath)) return std::unexpected(failed(*missing));
    return singlePathOf(request(priority, SFTPExpectation::name(true), std::nullopt, false,
                                [value = std::string(path)](std::uint32_t id) {
                                    return SFTPPacketWriter(SFTPPacketType::extended)
                                        .u32(id)
                                        .string(SFTPExtension::expandPath)
                                        .string(value)
                                        .packet();
                                }));
}

SFTPSession::Result<SFTPBytes> SFTPSession::readlink(std::string_view path, SFTPRequestPriority priority) {
    auto reply = request(priority, SFTPExpectation::name(true), std::nullopt, false,
                         withString(SFTPPacketType::readlink, bytesOf(path)));
    if (!reply) return std::unexpected(reply.error());
    if (const auto* name = std::get_if<SFTPNameReply>(&*reply)) {
        if (name->entries.empty() || name->entries.front().filename.empty())
            return std::unexpected(failed(SFTPSessionError::invalidPath()));
        return name->entries.front().filename;
    }
    if (const auto* status = std::get_if<SFTPStatusReply>(&*reply))
        return std::unexpected(failed(SFTPReplyCheck::statusError(*status)));
    return std::unexpected(failed(SFTPReplyCheck::typeMismatch()));
}

SFTPSession::Result<SFTPHandle> SFTPSession::openDirectory(std::string_view path, SFTPRequestPriority priority) {
    return handleOf(request(priority, SFTPExpectation::handle(), std::nullopt, false,
                            withString(SFTPPacketType::opendir, bytesOf(path))));
}

SFTPSession::Result<std::optional<std::vector<SFTPNameEntry>>> SFTPSession::readDirectory(
    const SFTPHandle& handle, SFTPRequestPriority priority) {
    auto reply = request(priority, SFTPExpectation::name(false), std::nullopt, false,
                         withString(SFTPPacketType::readdir, handle.bytes));
    if (!reply) return std::unexpected(reply.error());
    if (auto* name = std::get_if<SFTPNameReply>(&*reply)) return std::optional(std::move(name->entries));
    if (const auto* status = std::get_if<SFTPStatusReply>(&*reply)) {
        if (status->code == SFTPStatusCode::eof) return std::optional<std::vector<SFTPNameEntry>>();
        return std::unexpected(failed(SFTPReplyCheck::statusError(*status)));
    }
    return std::unexpected(failed(SFTPReplyCheck::typeMismatch()));
}

SFTPSession::Result<SFTPHandle> SFTPSession::open(std::string_view path, SFTPOpenFlags flags,
                                                  const SFTPAttributes& attributes, SFTPRequestPriority priority,
                                                  SFTPHandleSlots* slots) {
    const bool reserved = slots && slots->count_ > 0 && slots->session_.lock().get() == this;
    if (reserved) --slots->count_;
    return handleOf(request(
        priority, SFTPExpectation::handle(), std::nullopt, false,
        [value = std::string(path), flags, attributes](std::uint32_t id) {
            return SFTPPacketWriter(SFTPPacketType::open)
                .u32(id)
                .string(value)
                .u32(flags.rawValue)
                .attributes(attributes)
                .packet();
        },
        reserved));
}

// Where a read chain stands, so that a cancellation reaches its current READ.
namespace {
struct ChainCursor {
    std::mutex lock;
    std::shared_ptr<SFTPSession::Call> current;
    bool cancelled = false;
};
}  // namespace

SFTPPendingResult<std::optional<SFTPBytes>> SFTPSession::submitRead(const SFTPHandle& handle, std::uint64_t offset,
                                                                    std::uint32_t length, SFTPRequestPriority priority,
                                                                    std::optional<SFTPTransferID> transfer,
                                                                    std::stop_token stop) {
    using Pending = SFTPPendingResult<std::optional<SFTPBytes>>;
    auto result = std::make_shared<Pending::State>();
    if (length == 0) {
        result->relay.resume(std::optional<SFTPBytes>(SFTPBytes()));
        return Pending(result);
    }
    auto cursor = std::make_shared<ChainCursor>();
    auto self = weak_from_this();
    result->cancel = [self, cursor] {
        std::shared_ptr<Call> current;
        {
            std::lock_guard guard(cursor->lock);
            cursor->cancelled = true;
            current = cursor->current;
        }
        if (auto session = self.lock(); session && current) session->cancelCall(current);
    };
    // The chain: each reply decides whether another READ follows.
    struct Step {
        std::weak_ptr<SFTPSession> session;
        std::shared_ptr<ChainCursor> cursor;
        std::shared_ptr<Pending::State> result;
        SFTPHandle handle;
        std::uint64_t offset;
        std::uint32_t remaining;
        SFTPRequestPriority lane;
        std::optional<SFTPTransferID> transfer;
        std::stop_token stop;
        SFTPBytes collected;

        static void run(std::shared_ptr<Step> step) {
            auto session = step->session.lock();
            if (!session) {
                step->result->relay.resume(std::unexpected(failed(SFTPSessionError::connectionClosed())));
                return;
            }
            {
                std::lock_guard guard(step->cursor->lock);
                if (step->cursor->cancelled) {
                    step->result->relay.resume(std::unexpected(AnyError(CancellationError())));
                    return;
                }
            }
            auto build = [handle = step->handle, offset = step->offset, length = step->remaining](std::uint32_t id) {
                return SFTPPacketWriter(SFTPPacketType::read).u32(id).string(handle.bytes).u64(offset).u32(length).packet();
            };
            auto call = session->startRequest(step->lane, SFTPExpectation::data(step->remaining), step->transfer, false,
                                              std::move(build), step->stop,
                                              [step](Result<SFTPReply> reply) { onReply(step, std::move(reply)); });
            std::lock_guard guard(step->cursor->lock);
            step->cursor->current = std::move(call);
        }

        static void onReply(std::shared_ptr<Step> step, Result<SFTPReply> reply) {
            auto& relay = step->result->relay;
            if (!reply) {
                relay.resume(std::unexpected(reply.error()));
                return;
            }
            if (const auto* status = std::get_if<SFTPStatusReply>(&*reply)) {
                if (status->code == SFTPStatusCode::eof) {
                    relay.resume(step->collected.empty() ? std::optional<SFTPBytes>()
                                                         : std::optional<SFTPBytes>(std::move(step->collected)));
                } else {
                    relay.resume(std::unexpected(failed(SFTPReplyCheck::statusError(*status))));
                }
                return;
            }
            const auto* data = std::get_if<SFTPDataReply>(&*reply);
            if (!data) {
                relay.resume(std::unexpected(failed(SFTPReplyCheck::typeMismatch())));
                return;
            }
            const auto n = static_cast<std::uint32_t>(data->data.size());
            step->collected.insert(step->collected.end(), data->data.begin(), data->data.end());
            if (step->offset > std::numeric_limits<std::uint64_t>::max() - n) {
                relay.resume(std::unexpected(
                    failed(SFTPSessionError::protocolViolation(std::string(SFTPReplyText::offsetBeyondUInt64)))));
                return;
            }
            step->remaining -= n;
            if (step->remaining == 0) {
                relay.resume(std::optional<SFTPBytes>(std::move(step->collected)));
                return;
            }
            step->offset += n;
            run(std::move(step));
        }
    };
    auto step = std::make_shared<Step>(
        Step{self, cursor, result, handle, offset, length, priority, transfer, std::move(stop), {}});
    Step::run(std::move(step));
    return Pending(result);
}

SFTPPendingResult<void> SFTPSession::submitWrite(const SFTPHandle& handle, std::uint64_t offset,
                                                 std::span<const std::uint8_t> data, SFTPRequestPriority priority,
                                                 std::optional<SFTPTransferID> transfer, std::stop_token stop) {
    using Pending = SFTPPendingResult<void>;
    auto result = std::make_shared<Pending::State>();
    auto build = [handle, offset, bytes = SFTPBytes(data.begin(), data.end())](std::uint32_t id) {
        return SFTPPacketWriter(SFTPPacketType::write).u32(id).string(handle.bytes).u64(offset).string(bytes).packet();
    };
    auto call = startRequest(priority, SFTPExpectation::status(), transfer, false, std::move(build), std::move(stop),
                             [result](Result<SFTPReply> reply) { result->relay.resume(statusOnly(std::move(reply))); });
    result->cancel = [self = weak_from_this(), call] {
        if (auto session = self.lock()) session->cancelCall(call);
    };
    return Pending(result);
}

SFTPSession::Result<std::optional<SFTPBytes>> SFTPSession::read(const SFTPHandle& handle, std::uint64_t offset,
                                                                 std::uint32_t length, SFTPRequestPriority priority,
                                                                 std::optional<SFTPTransferID> transfer) {
    const auto stop = filekitcore::TaskContext::current().stopToken();
    return submitRead(handle, offset, length, priority, transfer, stop).wait(stop);
}

SFTPSession::Result<void> SFTPSession::write(const SFTPHandle& handle, std::uint64_t offset,
                                             std::span<const std::uint8_t> data, SFTPRequestPriority priority,
                                             std::optional<SFTPTransferID> transfer) {
    const auto stop = filekitcore::TaskContext::current().stopToken();
    return submitWrite(handle, offset, data, priority, transfer, stop).wait(stop);
}

SFTPSession::Result<void> SFTPSession::fsetstat(const SFTPHandle& handle, const SFTPAttributes& attributes,
                                                SFTPRequestPriority priority) {
    return statusOnly(request(priority, SFTPExpectation::status(), std::nullopt, false,
                              [handle, attributes](std::uint32_t id) {
                                  return SFTPPacketWriter(SFTPPacketType::fsetstat)
                                      .u32(id)
                                      .string(handle.bytes)
                                      .attributes(attributes)
                                      .packet();
                              }));
}

SFTPSession::Result<void> SFTPSession::close(const SFTPHandle& handle, SFTPRequestPriority priority) {
    return statusOnly(
        request(priority, SFTPExpectation::status(), std::nullopt, true, withString(SFTPPacketType::close, handle.bytes)));
}

SFTPSession::Result<void> SFTPSession::remove(std::string_view path, SFTPRequestPriority priority) {
    return statusOnly(
        request(priority, SFTPExpectation::status(), std::nullopt, false, withString(SFTPPacketType::remove, bytesOf(path))));
}

SFTPSession::Result<void> SFTPSession::mkdir(std::string_view path, const SFTPAttributes& attributes,
                                             SFTPRequestPriority priority) {
    return statusOnly(request(priority, SFTPExpectation::status(), std::nullopt, false,
                              [value = std::string(path), attributes](std::uint32_t id) {
                                  return SFTPPacketWriter(SFTPPacketType::mkdir).u32(id).string(value).attributes(attributes).packet();
                              }));
}

SFTPSession::Result<void> SFTPSession::rmdir(std::string_view path, SFTPRequestPriority priority) {
    return statusOnly(
        request(priority, SFTPExpectation::status(), std::nullopt, false, withString(SFTPPacketType::rmdir, bytesOf(path))));
}

SFTPSession::Result<void> SFTPSession::rename(std::string_view oldPath, std::string_view newPath,
                                              SFTPRequestPriority priority) {
    return statusOnly(request(priority, SFTPExpectation::status(), std::nullopt, false,
                              [from = std::string(oldPath), to = std::string(newPath)](std::uint32_t id) {
                                  return SFTPPacketWriter(SFTPPacketType::rename).u32(id).string(from).string(to).packet();
                              }));
}

SFTPSession::Result<void> SFTPSession::posixRename(std::string_view oldPath, std::string_view newPath,
                                                   SFTPRequestPriority priority) {
    if (auto missing = missingExtension(SFTPExtension::posixRename)) return std::unexpected(failed(*missing));
    return statusOnly(request(priority, SFTPExpectation::status(), std::nullopt, false,
                              [from = std::string(oldPath), to = std::string(newPath)](std::uint32_t id) {
                                  return SFTPPacketWriter(SFTPPacketType::extended)
                                      .u32(id)
                                      .string(SFTPExtension::posixRename)
                                      .string(from)
                                      .string(to)
                                      .packet();
                              }));
}

SFTPSession::Result<void> SFTPSession::fsync(const SFTPHandle& handle, SFTPRequestPriority priority) {
    if (auto missing = missingExtension(SFTPExtension::fsync)) return std::unexpected(failed(*missing));
    return statusOnly(request(priority, SFTPExpectation::status(), std::nullopt, false, [handle](std::uint32_t id) {
        return SFTPPacketWriter(SFTPPacketType::extended).u32(id).string(SFTPExtension::fsync).string(handle.bytes).packet();
    }));
}

SFTPSession::Result<SFTPStatVFS> SFTPSession::statvfs(std::string_view path, SFTPRequestPriority priority) {
    if (auto missing = missingExtension(SFTPExtension::statvfs)) return std::unexpected(failed(*missing));
    auto reply = request(priority, SFTPExpectation::extendedReply(), std::nullopt, false,
                         [value = std::string(path)](std::uint32_t id) {
                             return SFTPPacketWriter(SFTPPacketType::extended)
                                 .u32(id)
                                 .string(SFTPExtension::statvfs)
                                 .string(value)
                                 .packet();
                         });
    if (!reply) return std::unexpected(reply.error());
    if (const auto* status = std::get_if<SFTPStatusReply>(&*reply))
        return std::unexpected(failed(SFTPReplyCheck::statusError(*status)));
    const auto* extended = std::get_if<SFTPExtendedReply>(&*reply);
    if (!extended) return std::unexpected(failed(SFTPReplyCheck::typeMismatch()));
    auto decoded = SFTPStatVFS::decode(extended->data);
    if (!decoded) {
        violation(decoded.error());
        return std::unexpected(failed(decoded.error()));
    }
    return *decoded;
}

}  // namespace zorvik::remotefs
