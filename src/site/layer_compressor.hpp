// Compressing the site's archive as one zstd frame on a thread of its own.
//
// Compression is the slowest step of packing by far; reading the files and
// writing the archive take a fraction of its time. So the caller's thread
// reads and archives while a second thread does nothing but compress, and
// the compressed bytes come back to the caller's thread, in order, to be
// hashed and stored. The compressor itself is libzstd's single-threaded
// streaming one at level 9, every other parameter at its default, fed the
// archive's bytes in their order with the continue directive and then ended:
// its frame does not depend on how the input or the output is cut, so it is
// byte for byte the frame that compressing the whole archive in one go gives.
//
// Memory stays constant: a few fixed chunks travel each way between the
// threads, and a thread that finds none free waits for one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "output/result.hpp"
#include "site/tar_writer.hpp"
#include "site/zstd_api.hpp"

namespace quarn {

// Where the compressed bytes go, called on the thread that feeds the archive.
class CompressedSink {
public:
    virtual ~CompressedSink() = default;
    virtual Result<Unit, std::string> take(std::span<const std::uint8_t> bytes) = 0;
};

class LayerCompressor final : public TarSink {
public:
    // A compression context that cannot be created at all ends the process
    // (memory is exhausted).
    LayerCompressor(const ZstdApi& zstd, CompressedSink& sink);
    // Stops the compressing thread when `finish` was not reached.
    ~LayerCompressor() override;
    LayerCompressor(const LayerCompressor&) = delete;
    LayerCompressor& operator=(const LayerCompressor&) = delete;

    // Sets the level ("zstd: {}") and starts the compressing thread.
    Result<Unit, std::string> start();
    // The archive's next bytes; fails with the compressor's or the sink's
    // message once either has failed.
    Result<Unit, std::string> write(std::span<const std::uint8_t> bytes) override;
    // Ends the frame and hands the last compressed bytes to the sink.
    Result<Unit, std::string> finish();

private:
    struct Chunk {
        std::unique_ptr<std::uint8_t[]> data;
        std::size_t size = 0;
    };

    struct CCtxFree {
        decltype(&ZSTD_freeCCtx) free_cctx;
        void operator()(ZSTD_CCtx* cctx) const { free_cctx(cctx); }
    };

    // On the caller's thread.
    Result<Unit, std::string> pass_input();
    Result<Unit, std::string> take_free_input();
    Result<Unit, std::string> give_output_to_sink(std::unique_lock<std::mutex>& lock);
    void stop();

    // On the compressing thread.
    void run();
    Result<Unit, std::string> compress_all();
    Result<Unit, std::string> compress_chunk(const Chunk& input);
    Result<Unit, std::string> end_frame();
    Result<Unit, std::string> make_room_for_output();
    void pass_output();

    ZstdApi m_zstd;
    std::unique_ptr<ZSTD_CCtx, CCtxFree> m_cctx;
    CompressedSink& m_sink;
    Chunk m_input;   // being filled by the caller's thread
    Chunk m_output;  // being filled by the compressing thread

    std::mutex m_mutex;  // guards everything below
    std::condition_variable m_changed;
    std::deque<Chunk> m_free_inputs;
    std::deque<Chunk> m_full_inputs;
    std::deque<Chunk> m_free_outputs;
    std::deque<Chunk> m_full_outputs;
    bool m_input_ended = false;
    bool m_stopping = false;
    bool m_compressor_done = false;
    std::string m_compressor_error;

    std::thread m_thread;
};

}  // namespace quarn
