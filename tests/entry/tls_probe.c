/* Loads tls_module, then uses its thread-local data; with "steer", first
   allocates blocks of the size of the module's TLS block until the next one
   would start 16 bytes into a page, where the module's block then lands.
   A block is kept only through the thread-local data, and one is lost for
   real. Says where the module's block went on standard error. */

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Kept reachable, so that the steering blocks are no leak. */
static void *kept[100000];
static void *volatile lost;

/* A block whose only pointer is then dropped; made apart, so that no
   register or live stack slot of main keeps it. */
__attribute__((noinline)) static void lose(void) { lost = malloc(777); }

int main(int argc, char **argv) {
  if (argc < 2)
    return 2;
  void *module = dlopen(argv[1], RTLD_NOW);
  if (!module) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  void **(*slots)(void) = (void **(*)(void))dlsym(module, "tls_module_slots");
  if (!slots)
    return 2;
  if (argc > 2 && !strcmp(argv[2], "steer")) {
    /* Blocks of one size class follow each other 48 bytes apart. */
    for (int i = 0; i < 100000; ++i) {
      kept[i] = malloc(3 * sizeof(void *));
      if ((uintptr_t)kept[i] % 4096 == 4096 - 48 + 16)
        break;
    }
  }
  void **block = slots();
  block[0] = malloc(1000);
  lose();
  lost = NULL;
  fprintf(stderr, "module block %p at page offset %u\n", (void *)block, (unsigned)((uintptr_t)block % 4096));
  return 0;
}
