/*
 * Opens a library with dlopen, looks up its symbols, and keeps the text of the first failure for
 * error() and standard error.
 */
#include "platform/libraries/SharedLibrary.h"

#include <cstdio>

#include <dlfcn.h>

namespace pellam::platform {

SharedLibrary::SharedLibrary(const char* soname) : m_soname(soname) {
    // RTLD_NOW resolves the library's own undefined symbols at open, so such a problem fails here
    // instead of at first use.
    m_handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        fail(dlerror());
}

void* SharedLibrary::symbol(const char* name) {
    if (!m_handle)
        return nullptr;
    dlerror();  // a null symbol is only an error when dlerror() says so afterwards
    void* found = dlsym(m_handle, name);
    // Only the first missing symbol is recorded; once isLoaded() is false, later ones leave the
    // message unchanged.
    if (!found && isLoaded()) {
        const char* reason = dlerror();
        fail(reason ? reason : (std::string(name) + " is null").c_str());
    }
    return found;
}

void SharedLibrary::fail(const char* reason) {
    m_error = "The network library " + m_soname + " could not be loaded: " + reason;
}

void SharedLibrary::reportFailure() const {
    if (!isLoaded())
        std::fprintf(stderr, "%s\n", m_error.c_str());
}

}  // namespace pellam::platform
