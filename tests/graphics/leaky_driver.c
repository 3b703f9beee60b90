/* Stands in for a GL driver's dependency: its initialiser takes a heap block
   whose only pointer lives in the library's own data, as some libraries that
   Mesa's software driver brings in do. Once the library is unloaded, nothing
   points at the block any more. */
#include <stdlib.h>

void *leaky_driver_block;

__attribute__((constructor)) static void leaky_driver_init(void) {
  leaky_driver_block = malloc(128);
}
