/* Preloaded into the tool, stands in for a driver that prints to stdout and
 * ends the process its own way: whenever the library reads
 * KEMOASIO_VIRTUAL_DRIVERS (at every start of its virtual back end) it
 * writes a line straight to fd 1 and one through the C library's stdout,
 * and when the process ends it writes one more and exits with status 0, as
 * a driver's unload code can. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Exported whatever the build's default visibility: the preload replaces the C library's. */
__attribute__((visibility("default"))) char* getenv(const char* name) {
    static char* (*real)(const char*) = NULL;
    if (real == NULL) real = (char* (*)(const char*))dlsym(RTLD_NEXT, "getenv");
    if (name != NULL && strcmp(name, "KEMOASIO_VIRTUAL_DRIVERS") == 0) {
        static const char line[] = "driver chatter on fd 1\n";
        if (write(1, line, sizeof line - 1) < 0) abort();
        printf("driver chatter through stdout\n");
        fflush(stdout);
    }
    return real(name);
}

__attribute__((destructor)) static void unload(void) {
    static const char line[] = "driver unloading\n";
    if (write(1, line, sizeof line - 1) < 0) abort();
    _exit(0);
}
