// zvik: hands paths, or a list of paths read from standard input, to the running application.

#include "Zvik/ZvikEnvironment.h"
#include "Zvik/ZvikHandOver.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // A closed pipe on standard output or error must not end zvik: its writes are allowed to fail.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv, argv + argc);
    const int status = zorvik::zvik::ZvikHandOver::run(arguments, zorvik::zvik::ZvikEnvironment::live());
    // After a hand-over that timed out, the open call still waits on its own thread: end the process
    // without running the destructors of what that thread may still touch. Output is unbuffered.
    std::_Exit(status);
}
