// The FUSE library keeps the buffers of a session's worker threads past the end of a mount whose
// last request was abandoned by its caller; they are the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfuse3.so\n"; }
