// GIO's shared MIME database keeps one-time caches that the leak checker cannot trace
// back to a live pointer; they are allocated once per process, on first use.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgio-2.0.so\n"; }
