// The libzstd functions the packing uses, from the library opened on first
// use (see util/shared_library.hpp) instead of at start-up: only a deploy of a
// static site compresses anything.
#pragma once

#include <zstd.h>

#include <string>

#include "output/result.hpp"

namespace quarn {

// Named without the "ZSTD_" prefix; the types and constants are the header's.
struct ZstdApi {
    decltype(&ZSTD_createCCtx) create_cctx = nullptr;
    decltype(&ZSTD_freeCCtx) free_cctx = nullptr;
    decltype(&ZSTD_CCtx_setParameter) cctx_set_parameter = nullptr;
    decltype(&ZSTD_compressStream2) compress_stream2 = nullptr;
    decltype(&ZSTD_isError) is_error = nullptr;
    decltype(&ZSTD_getErrorName) get_error_name = nullptr;
};

// Fails with a message naming libzstd when it is missing or lacks a function.
Result<ZstdApi, std::string> load_zstd_api();

}  // namespace quarn
