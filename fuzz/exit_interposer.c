/* The process-wide exit(): inside a fuzz input it unwinds back to the
   harness (the show ends there by design); otherwise it is the C library's.
   Defined in the executable, it also takes the calls made from libjpeg. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>

extern int zo3_fuzz_inside_target;
extern void zo3_fuzz_designed_exit(int status) __attribute__((noreturn));

void exit(int status) {
    if (zo3_fuzz_inside_target) zo3_fuzz_designed_exit(status);
    void (*libraryExit)(int) = (void (*)(int))dlsym(RTLD_NEXT, "exit");
    libraryExit(status);
    __builtin_unreachable();
}
