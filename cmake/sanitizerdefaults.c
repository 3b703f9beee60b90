/* The sanitizers' default options for every program of a sanitized build
   (the environment's ASAN_OPTIONS or TSAN_OPTIONS still override them).

   The runtimes of clang 14 learn where each thread's dynamic TLS blocks are
   (those of libraries loaded later, libLLVM's under Mesa's llvmpipe among
   them) by intercepting __tls_get_addr, and size a new block by a guess made
   for glibc 2.19: a block that starts 16 bytes into a page is taken to follow
   a header of glibc's own holding its start and size. glibc 2.36 has no such
   header there; it allocates the block with malloc, and the 16 bytes before
   it are the allocator's chunk header. Whenever a block happens to land at
   that offset, the leak check at exit scans a range made of those bytes and
   dies ("Tracer caught signal 11", "LeakSanitizer has encountered a fatal
   error"), and ThreadSanitizer resets the shadow of such a range.
   tests/entry/exitleakcheck_test places a block there on purpose.

   Without the interception nothing of the leak check is lost: blocks that
   the dynamic linker allocates, dynamic TLS included, are roots of the leak
   checker, so what only thread-local data points at is still reachable, and
   a block lost for real is still reported (the same test shows both). */

const char *__asan_default_options(void);
const char *__tsan_default_options(void);

const char *__asan_default_options(void) { return "intercept_tls_get_addr=0"; }
const char *__tsan_default_options(void) { return "intercept_tls_get_addr=0"; }
