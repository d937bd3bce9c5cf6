#include "util/shared_library.hpp"

#include <dlfcn.h>

#include <utility>

namespace quarn {

namespace {

// dlerror's text, which also clears it; a fallback in case the loader gave
// none.
std::string loader_error(const std::string& fallback) {
    const char* text = ::dlerror();
    return text != nullptr ? std::string(text) : fallback;
}

}  // namespace

SharedLibrary::SharedLibrary(void* handle, std::string soname)
    : m_handle(handle), m_soname(std::move(soname)) {}

Result<SharedLibrary, std::string> SharedLibrary::open(const char* soname) {
    // Lazy binding, as for the libraries linked at start-up; local, so that
    // a library's symbols never stand in for those of another.
    void* handle = ::dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) return Err{loader_error(std::string(soname) + ": cannot be loaded")};
    return SharedLibrary(handle, soname);
}

Result<void*, std::string> SharedLibrary::find(const char* symbol) const {
    ::dlerror();
    void* address = ::dlsym(m_handle, symbol);
    if (address == nullptr) return Err{loader_error(m_soname + ": undefined symbol: " + symbol)};
    return address;
}

Result<Unit, std::string> SymbolBinder::status() const {
    if (!m_error.empty()) return Err{m_error};
    return ok_unit;
}

}  // namespace quarn
