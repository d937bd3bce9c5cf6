/*
 * Opens libzstd by its major-version soname at run time and binds the six functions ZstdApi holds.
 * A missing library or a missing function becomes an error message that suggests installing
 * version 1.4 or later.
 */
#include "site/zstd_api.hpp"

#include "util/shared_library.hpp"

namespace quarn {

namespace {

// Ties the soname to the major version of the zstd.h the program is built against.
static_assert(ZSTD_VERSION_MAJOR == 1, "the soname below is that of zstd 1");
constexpr const char* k_zstd_soname = "libzstd.so.1";

}  // namespace

Result<ZstdApi, std::string> load_zstd_api() {
    auto library = SharedLibrary::open(k_zstd_soname);
    if (!library)
        return Err{"the compression library libzstd is not available (" + library.error() +
                   ") — install libzstd 1.4 or later"};
    ZstdApi api;
    SymbolBinder bind(*library);
    bind(api.create_cctx, "ZSTD_createCCtx");
    bind(api.free_cctx, "ZSTD_freeCCtx");
    bind(api.cctx_set_parameter, "ZSTD_CCtx_setParameter");
    bind(api.compress_stream2, "ZSTD_compressStream2");
    bind(api.is_error, "ZSTD_isError");
    bind(api.get_error_name, "ZSTD_getErrorName");
    // The binder is checked once, after all six binds, so this single status covers any bind that
    // failed.
    if (auto bound = bind.status(); !bound)
        return Err{"the compression library libzstd is too old or damaged (" + bound.error() +
                   ") — install libzstd 1.4 or later"};
    return api;
}

}  // namespace quarn
