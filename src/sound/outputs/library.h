#pragma once
// Sound libraries loaded when a device first needs them, not linked: the show starts as fast
// without a sound server as with one, and runs where a library is missing. A back end
// lists the functions it calls once; each becomes a member of its table, typed as the
// library's header declares it.

#include <dlfcn.h>

// In a struct: one member per function, `pa_stream_new` of type decltype(&pa_stream_new).
#define SOUND_LIBRARY_MEMBER(function) decltype(&::function) function = nullptr;
// In a bool function with `library` (a dlopen handle) and `table` in scope.
#define SOUND_LIBRARY_BIND(function)                                                               \
    table.function = reinterpret_cast<decltype(&::function)>(dlsym(library, #function));           \
    if (!table.function) return false;

namespace sound_internal {

// The library opened once for the life of the process (its threads and exit handlers may
// outlive a device), or null when it is not installed.
inline void* sound_library_open(const char* file) {
    return dlopen(file, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

} // namespace sound_internal
