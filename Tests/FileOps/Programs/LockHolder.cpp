// Takes the instance lock of an owner and holds it until it is killed or its input ends.
//
//   FileOpsLockHolder <lock folder> <owner uuid>
//
// Writes "locked" and a line feed once the lock is held; exits 2 when it cannot be taken.

#include "FileOps/Leftovers/InstanceLock.h"

#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    using zorvik::fileops::InstanceLock;
    if (argc != 3) return 64;
    const auto owner = zorvik::filekitcore::Uuid::parse(argv[2]);
    if (!owner) return 64;
    const auto lock = InstanceLock::acquire(argv[1], *owner);
    if (!lock) return 2;
    std::fputs("locked\n", stdout);
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
