/* Preloaded into a test program (LD_PRELOAD), makes the libraries that
 * PELLAM_TEST_HIDDEN_LIBRARIES names (sonames, separated by colons) fail to open with dlopen, as
 * they do on a system where their packages are not installed; dlerror then says so. Every other
 * dlopen goes to the loader. Tests use it to see what the program says without an optional
 * library, without any hook in the program itself. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static __thread char message[512];
static __thread int messagePending;

static int isHidden(const char* file) {
    const char* hidden = getenv("PELLAM_TEST_HIDDEN_LIBRARIES");
    if (!hidden || !file)
        return 0;
    const size_t length = strlen(file);
    for (const char* at = hidden; *at;) {
        const char* end = strchr(at, ':');
        const size_t n = end ? (size_t)(end - at) : strlen(at);
        if (n == length && strncmp(at, file, n) == 0)
            return 1;
        if (!end)
            break;
        at = end + 1;
    }
    return 0;
}

void* dlopen(const char* file, int mode) {
    static void* (*loaderOpen)(const char*, int);
    if (!loaderOpen)
        loaderOpen = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
    if (isHidden(file)) {
        snprintf(message, sizeof message,
                 "%s: cannot open shared object file: No such file or directory", file);
        messagePending = 1;
        return NULL;
    }
    return loaderOpen(file, mode);
}

char* dlerror(void) {
    static char* (*loaderError)(void);
    if (!loaderError)
        loaderError = (char* (*)(void))dlsym(RTLD_NEXT, "dlerror");
    if (messagePending) {
        messagePending = 0;
        return message;
    }
    return loaderError();
}
