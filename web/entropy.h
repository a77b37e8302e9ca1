/* Forced into expat's browser build (web/build.sh): its hash salt from the
 * browser's crypto.getRandomValues, which emscripten's getentropy wraps. */
#pragma once
#include <stddef.h>
#include <stdlib.h>
#include <unistd.h>

static inline void arc4random_buf(void* buffer, size_t size) {
    if (getentropy(buffer, size) != 0) abort();
}
