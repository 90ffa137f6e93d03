#pragma once
// The worker pools of the SFTP backend: listing jobs and handle closes, and the LSTATs that
// confirm the folders of a listing. They live until the process ends.

#include "FileKitCore/Concurrency/WorkerPool.h"

namespace zorvik::remotefs {

struct RemoteFSWork {
    // Listings and the closes nobody waits for.
    static filekitcore::WorkerPool& jobs();
    // Confirmations; these jobs never wait for other jobs.
    static filekitcore::WorkerPool& confirmations();
};

}  // namespace zorvik::remotefs
