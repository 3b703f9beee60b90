#ifndef KVT_DEMO_DRIVERPRIMER_H
#define KVT_DEMO_DRIVERPRIMER_H

// Mesa's first draw in a process keeps two small blocks to the end, which
// LeakSanitizer would report as leaks of the program. In a build with
// AddressSanitizer this makes that draw, with leak checking off, in the
// current context; it covers no pixel. Elsewhere it does nothing.
void prime_gl_driver();

#endif
