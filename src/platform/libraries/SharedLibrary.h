// A system library opened by its soname the first time a feature needs it, instead of by the
// dynamic loader at every process start: libnice and libcurl, with what they pull in, add several
// milliseconds to each start, though a launch straight to a computer uses neither.
//
// LibraryFunctions<Table> opens the library (RTLD_NOW | RTLD_LOCAL) and fills a table of its
// functions, each typed from the library's own header (decltype(&nice_agent_send)). A missing
// library or function leaves no table: error() says why, naming the library, and the same text goes
// to standard error once, since each library is loaded once. The library is never closed. Load it
// from a function-local static, which C++ makes happen once, thread-safely, on first call:
//
//     const NiceFunctions* niceFunctions() {
//         static const platform::LibraryFunctions<NiceFunctions> nice(kNiceSoname, resolveNice);
//         return nice.table();
//     }
#pragma once

#include <string>

namespace pellam::platform {

class SharedLibrary {
public:
    explicit SharedLibrary(const char* soname);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Sets function to the library's function of that name, or to null; a missing one fails the
    // library.
    template <typename Function>
    void resolve(Function*& function, const char* name) {
        // POSIX guarantees that dlsym's data pointer converts to a function pointer.
        function = reinterpret_cast<Function*>(symbol(name));
    }

    bool isLoaded() const { return m_error.empty(); }
    // "The network library <soname> could not be loaded: <the loader's reason>"; empty when loaded.
    const std::string& error() const { return m_error; }
    // Writes error() to standard error when the library failed.
    void reportFailure() const;

private:
    void* symbol(const char* name);
    void fail(const char* reason);

    std::string m_soname;
    void* m_handle = nullptr;
    std::string m_error;
};

template <typename Table>
class LibraryFunctions {
public:
    // resolve names every function of the table: library.resolve(table.agentSend,
    // "nice_agent_send").
    using Resolve = void (*)(SharedLibrary& library, Table& table);

    LibraryFunctions(const char* soname, Resolve resolve) : m_library(soname) {
        if (m_library.isLoaded())
            resolve(m_library, m_table);
        m_library.reportFailure();
    }

    // Null when the library or one of its functions is missing.
    const Table* table() const { return m_library.isLoaded() ? &m_table : nullptr; }
    const std::string& error() const { return m_library.error(); }

private:
    SharedLibrary m_library;
    Table m_table{};
};

}  // namespace pellam::platform
