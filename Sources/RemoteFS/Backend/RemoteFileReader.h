#pragma once
// Reads one server file as a stream of chunks in file order, with up to `window` READs in
// flight through the session's submitting read. Nothing is sent before the first pull; the file
// is opened then, unless the reader was handed an open file. A reply shorter than asked for, or the end-of-file status, ends the stream.
// However the stream ends (its end, a failure, the consumer stopping or dropping it), the reads
// still in flight are cancelled and the handle is closed exactly once, by a job of its own.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Block.h"
#include "FileKitCore/Concurrency/Stream.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Paths/FSPath.h"
#include "RemoteFS/SFTP/SFTPPendingResult.h"
#include "RemoteFS/SFTP/SFTPValues.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace zorvik::remotefs {

class RemoteFS;
class SFTPSession;

// A file opened for reading.
struct RemoteOpenedFile {
    std::shared_ptr<SFTPSession> session;
    SFTPHandle handle;
    std::uint32_t chunk = 0;           // bytes per READ
    SFTPRequestPriority metadata{};    // lane of OPEN and CLOSE
    SFTPRequestPriority data{};        // lane of the READs
    std::optional<SFTPTransferID> transfer;
    std::uint64_t sizeHint = 0;        // the size the server reported at the open
};

class RemoteFileReader {
public:
    // With `opened`, the reader starts from that open file instead of opening `path` itself.
    RemoteFileReader(std::shared_ptr<RemoteFS> fs, filekitcore::FSPath path, std::int64_t window,
                     filekitcore::RemoteRequestLane lane, std::optional<RemoteOpenedFile> opened = std::nullopt);
    ~RemoteFileReader();
    RemoteFileReader(const RemoteFileReader&) = delete;
    RemoteFileReader& operator=(const RemoteFileReader&) = delete;

    // The next chunk in file order; none at the end (and after a stop); the failure otherwise.
    filekitcore::StreamNext<filekitcore::Block> next(std::stop_token stop);
    // Ends the reader: abandons the reads in flight and closes the handle. Once; later calls do nothing.
    void finish();

    // The stream over a new reader.
    static filekitcore::Stream<filekitcore::Block> stream(std::shared_ptr<RemoteFS> fs, filekitcore::FSPath path,
                                                          std::int64_t window);

private:
    struct Pending {
        std::uint32_t length = 0;
        std::stop_source cancel;
        std::optional<SFTPPendingResult<std::optional<SFTPBytes>>> result;
    };
    struct Read {
        std::uint64_t offset;
        std::uint32_t length;
    };

    // The open file, opening it on the first call; none when the reader has ended.
    std::expected<std::optional<RemoteOpenedFile>, filekitcore::AnyError> currentOrOpen();
    static void closeLater(RemoteOpenedFile opened);

    const std::shared_ptr<RemoteFS> fs_;
    const filekitcore::FSPath path_;
    const std::int64_t window_;
    const filekitcore::RemoteRequestLane lane_;

    std::mutex lock_;
    std::optional<RemoteOpenedFile> opened_;
    bool finished_ = false;
    bool reachedEnd_ = false;
    std::uint64_t nextIssue_ = 0;
    std::uint64_t nextDeliver_ = 0;
    std::map<std::uint64_t, std::shared_ptr<Pending>> pending_;
};

}  // namespace zorvik::remotefs
