#pragma once
// The worker pools of the SFTP backend: listing jobs and handle closes, and the LSTATs that
// confirm the folders of a listing. They live until the process ends. Also the backend's log.

#include "FileKitCore/Concurrency/WorkerPool.h"

#include <memory>

namespace zorvik::platform {
class Log;
}
namespace zorvik::filekitcore {
class AnyError;
}

namespace zorvik::remotefs {

class SFTPSession;
struct SFTPHandle;
enum class SFTPRequestPriority;

struct RemoteFSWork {
    // Listings and the closes nobody waits for.
    static filekitcore::WorkerPool& jobs();
    // Confirmations; these jobs never wait for other jobs.
    static filekitcore::WorkerPool& confirmations();
    // Closes a handle in a job of jobs(), in the given lane; a failure is only logged.
    static void closeQuietly(std::shared_ptr<SFTPSession> session, SFTPHandle handle, SFTPRequestPriority priority);
    // The backend's log, category "session".
    static const platform::Log& sessionLog();
    // A request whose reply did not come in time: the server may have done it all the same.
    static bool replyLost(const filekitcore::AnyError& error);
};

}  // namespace zorvik::remotefs
