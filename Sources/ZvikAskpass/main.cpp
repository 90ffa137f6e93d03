// zvik-askpass: started by ssh for each of its questions; relays the question to the
// application's prompt socket and prints the answer. Writes nothing else, ever.

#include "ZvikAskpass/HelperWire.h"

#include <csignal>

int main(int argc, char** argv) {
    // A reader that closed standard output makes the write fail instead of ending us by signal.
    std::signal(SIGPIPE, SIG_IGN);
    return zorvik::zvikaskpass::run(argc, argv);
}
