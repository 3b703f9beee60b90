/* A library with thread-local data in the general-dynamic model: loaded
   with dlopen, each thread's block of it is allocated on its first use. */
static __thread void *slots[3];

void **tls_module_slots(void) { return slots; }
