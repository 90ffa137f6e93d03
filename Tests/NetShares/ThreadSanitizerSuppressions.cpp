// GLib (and the gvfs client module GIO loads into this process) hand its own objects between its threads (the bus connection's worker, the GIO thread)
// through locks and atomics of its own, which the thread checker cannot see in the uninstrumented
// library: what GLib allocates and frees itself is not counted. Our hand-offs to and from those
// threads go through our own mutexes and stay checked.
extern "C" const char* __tsan_default_suppressions() {
    // Libraries that stay loaded: their own allocations and locks are left out.
    return "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libgio-2.0.so.0\n"
           "called_from_lib:libgobject-2.0.so.0\n"
           // GIO modules, which GIO may unload again: matched by their frames instead.
           "race:libgvfscommon.so\n"
           "race:libgvfsdbus.so\n"
           "race:libgioremote-volume-monitor.so\n"
           "mutex:libgvfscommon.so\n"
           "mutex:libgvfsdbus.so\n"
           "mutex:libgioremote-volume-monitor.so\n";
}
