// Shared libraries loaded when first needed rather than when the program
// starts. The HTTP stack alone is about thirty shared objects whose loading
// would cost most of a command's run time, and commands that make no request
// should not pay for it; so libcurl, libcrypto and libzstd are opened by
// soname from the one seam that uses each, at its first use.
//
// A library, once opened, stays loaded until the process ends: nothing here
// closes it. That makes the dynamic loader itself the process-wide record of
// what is loaded (a second open of the same soname just finds it again), so
// this module holds no state of its own, and a seam may resolve its functions
// every time it needs them for the price of a few hash look-ups. Closing is
// deliberately left out: libraries such as libcrypto register exit handlers
// and keep threads' data that must outlive any caller.
#pragma once

#include <string>

#include "output/result.hpp"

namespace quarn {

class SharedLibrary {
public:
    // The library of that soname, loaded now or found already loaded. A
    // library that is missing, or one of whose own dependencies is, fails
    // with the loader's description (which names the file).
    static Result<SharedLibrary, std::string> open(const char* soname);

    // The address of an exported function or object, or the loader's
    // description of why there is none.
    Result<void*, std::string> find(const char* symbol) const;

    const std::string& soname() const { return m_soname; }

private:
    SharedLibrary(void* handle, std::string soname);

    void* m_handle;
    std::string m_soname;
};

// Resolves the functions a seam needs one after another and keeps the first
// failure, so that a seam lists its functions plainly and checks once:
//
//     SymbolBinder bind(library);
//     bind(api.easy_init, "curl_easy_init");
//     ...
//     if (auto bound = bind.status(); !bound) return Err{...};
class SymbolBinder {
public:
    explicit SymbolBinder(const SharedLibrary& library) : m_library(library) {}

    template <class Function>
    void operator()(Function*& slot, const char* symbol) {
        slot = nullptr;
        if (!m_error.empty()) return;
        auto address = m_library.find(symbol);
        if (!address) {
            m_error = std::move(address.error());
            return;
        }
        // POSIX guarantees that a symbol's address converts to a function
        // pointer; the declared type comes from the library's own header.
        slot = reinterpret_cast<Function*>(*address);
    }

    Result<Unit, std::string> status() const;

private:
    const SharedLibrary& m_library;
    std::string m_error;
};

}  // namespace quarn
