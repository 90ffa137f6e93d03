// Linked into every benchmark program. A benchmark started with signals ignored (nohup ignores the
// hang-up, a shell's background job the interrupt and the quit) would hand that ignoring on to
// every program it runs: exec keeps an ignored signal ignored. A peer tool or a server it then
// asks to end by a hang-up or a termination would live on and its wait would never return. So
// before anything runs, each such signal gets a handler that does nothing instead: the benchmark
// itself still lives through the signal as its caller asked, and what it starts begins with the
// default disposition (exec resets a handled signal). An ignored child signal would have the
// kernel reap the children itself, so that no wait could read how they ended: it goes back to the
// default. The signals are unblocked too, since a blocked mask is handed on in the same way.

#include <signal.h>

namespace zorvik::bench {

namespace {

constexpr int passedOn[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM};
sigset_t ignoredByCaller;

void nothing(int) {}

struct InheritedSignals {
    InheritedSignals() {
        sigemptyset(&ignoredByCaller);
        sigset_t unblock;
        sigemptyset(&unblock);
        for (const int signal : passedOn) {
            sigaddset(&unblock, signal);
            struct sigaction old {};
            if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_IGN) continue;
            sigaddset(&ignoredByCaller, signal);
            struct sigaction handled {};
            handled.sa_handler = nothing;
            handled.sa_flags = SA_RESTART;
            sigemptyset(&handled.sa_mask);
            ::sigaction(signal, &handled, nullptr);
        }
        sigaddset(&unblock, SIGCHLD);
        ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
        struct sigaction child {};
        if (::sigaction(SIGCHLD, nullptr, &child) == 0 && child.sa_handler == SIG_IGN) ::signal(SIGCHLD, SIG_DFL);
    }
};

const InheritedSignals inheritedSignals;

}  // namespace

bool signalIgnoredByCaller(int signal) { return sigismember(&ignoredByCaller, signal) == 1; }

}  // namespace zorvik::bench
