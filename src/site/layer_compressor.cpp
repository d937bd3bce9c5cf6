/*
 * Moves zstd compression onto a second thread. write fills 1 MiB input chunks on the caller's
 * thread and queues the full ones; compress_all takes them in order and fills output chunks; full
 * outputs go back to the sink on the caller's thread, inside take_free_input and finish. The four
 * queues, the three flags and the error text are shared under m_mutex, and m_changed is notified
 * after each change. start must come before write, and finish after the last write; the destructor
 * stops any thread that finish did not join.
 */
#include "site/layer_compressor.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace quarn {

namespace {

constexpr int k_zstd_level = 9;
// One MiB per chunk; with eight each way, about 16 MiB of buffers in all.
constexpr std::size_t k_chunk_size = std::size_t{1} << 20;
// Enough for the compressing thread never to wait while the other one reads
// a file, few enough to keep the memory small.
constexpr std::size_t k_chunks_each_way = 8;

template <class Chunk>
std::deque<Chunk> make_chunks() {
    std::deque<Chunk> chunks;
    for (std::size_t i = 0; i < k_chunks_each_way; ++i)
        chunks.push_back({std::make_unique_for_overwrite<std::uint8_t[]>(k_chunk_size), 0});
    return chunks;
}

template <class Chunk>
Chunk pop_front(std::deque<Chunk>& chunks) {
    Chunk chunk = std::move(chunks.front());
    chunks.pop_front();
    return chunk;
}

}  // namespace

LayerCompressor::LayerCompressor(const ZstdApi& zstd, CompressedSink& sink)
    : m_zstd(zstd),
      m_cctx(zstd.create_cctx(), CCtxFree{zstd.free_cctx}),
      m_sink(sink),
      m_free_inputs(make_chunks<Chunk>()),
      m_free_outputs(make_chunks<Chunk>()) {
    if (!m_cctx) {
        std::fputs("panic: cannot create a zstd compression context\n", stderr);
        std::abort();
    }
}

LayerCompressor::~LayerCompressor() { stop(); }

// The level is set before the thread exists, so two threads never touch the context at once; on
// failure no thread is started.
Result<Unit, std::string> LayerCompressor::start() {
    const std::size_t r =
        m_zstd.cctx_set_parameter(m_cctx.get(), ZSTD_c_compressionLevel, k_zstd_level);
    if (m_zstd.is_error(r)) return Err{std::string("zstd: ") + m_zstd.get_error_name(r)};
    m_thread = std::thread([this] { run(); });
    return ok_unit;
}

// --- the caller's thread ----------------------------------------------------

Result<Unit, std::string> LayerCompressor::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        if (!m_input.data) {
            if (auto taken = take_free_input(); !taken) return taken;
        }
        // Example: writing 2.5 MiB into an empty chunk passes two full chunks and leaves 0.5 MiB
        // in m_input for the next write or for finish.
        const std::size_t n = std::min(bytes.size(), k_chunk_size - m_input.size);
        std::memcpy(m_input.data.get() + m_input.size, bytes.data(), n);
        m_input.size += n;
        bytes = bytes.subspan(n);
        if (m_input.size == k_chunk_size) {
            if (auto passed = pass_input(); !passed) return passed;
        }
    }
    return ok_unit;
}

Result<Unit, std::string> LayerCompressor::finish() {
    // A partly filled last chunk is queued; an empty or untaken one is not.
    if (m_input.data && m_input.size > 0) {
        if (auto passed = pass_input(); !passed) return passed;
    }
    std::unique_lock lock(m_mutex);
    m_input_ended = true;
    m_changed.notify_all();
    while (true) {
        // Outputs are drained before the done flag is checked: end_frame queues the last output
        // before run sets m_compressor_done, so nothing is left when the loop breaks. A sink
        // failure returns early and leaves the thread to the destructor.
        if (!m_full_outputs.empty()) {
            if (auto given = give_output_to_sink(lock); !given) return given;
            continue;
        }
        if (m_compressor_done) break;
        m_changed.wait(lock);
    }
    lock.unlock();
    m_thread.join();
    if (!m_compressor_error.empty()) return Err{m_compressor_error};
    return ok_unit;
}

Result<Unit, std::string> LayerCompressor::pass_input() {
    std::lock_guard lock(m_mutex);
    if (!m_compressor_error.empty()) return Err{m_compressor_error};
    m_full_inputs.push_back(std::move(m_input));
    // Emptied so that write's null check takes a fresh free chunk next time.
    m_input = {};
    m_changed.notify_all();
    return ok_unit;
}

// Waits for a free input chunk, and meanwhile gives the sink whatever the
// compressor has produced: the compressor may be waiting for room itself.
Result<Unit, std::string> LayerCompressor::take_free_input() {
    std::unique_lock lock(m_mutex);
    while (true) {
        // The compressor's error is checked first, so the caller stops feeding a thread that has
        // quit.
        if (!m_compressor_error.empty()) return Err{m_compressor_error};
        if (!m_full_outputs.empty()) {
            if (auto given = give_output_to_sink(lock); !given) return given;
            continue;
        }
        if (!m_free_inputs.empty()) {
            m_input = pop_front(m_free_inputs);
            m_input.size = 0;
            return ok_unit;
        }
        m_changed.wait(lock);
    }
}

// The sink works without the lock held, so that compression goes on.
Result<Unit, std::string> LayerCompressor::give_output_to_sink(std::unique_lock<std::mutex>& lock) {
    Chunk chunk = pop_front(m_full_outputs);
    lock.unlock();
    auto taken = m_sink.take({chunk.data.get(), chunk.size});
    lock.lock();
    // The chunk goes back to the free queue whatever the sink answered.
    chunk.size = 0;
    m_free_outputs.push_back(std::move(chunk));
    m_changed.notify_all();
    return taken;
}

void LayerCompressor::stop() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so a thread cannot miss it between its check and its wait.
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

// --- the compressing thread -------------------------------------------------

void LayerCompressor::run() {
    Result<Unit, std::string> compressed = ok_unit;
    // A std::exception becomes the error text instead of leaving the thread, and m_compressor_done
    // is then set so finish's wait can end.
    try {
        compressed = compress_all();
    } catch (const std::exception& e) {
        compressed = Err{std::string("zstd write: ") + e.what()};
    }
    std::lock_guard lock(m_mutex);
    if (!compressed) m_compressor_error = std::move(compressed.error());
    m_compressor_done = true;
    m_changed.notify_all();
}

Result<Unit, std::string> LayerCompressor::compress_all() {
    {
        std::lock_guard lock(m_mutex);
        m_output = pop_front(m_free_outputs);
    }
    while (true) {
        Chunk input;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(
                lock, [this] { return m_stopping || m_input_ended || !m_full_inputs.empty(); });
            // Stopping wins over pending input; the loop ends only when input has ended and every
            // queued chunk was compressed.
            if (m_stopping) return Err{std::string("zstd write: stopped")};
            if (m_full_inputs.empty()) break;
            input = pop_front(m_full_inputs);
        }
        auto compressed = compress_chunk(input);
        {
            std::lock_guard lock(m_mutex);
            // The input chunk is freed before the result is checked, so a caller waiting in
            // take_free_input gets it back either way.
            m_free_inputs.push_back(std::move(input));
        }
        m_changed.notify_all();
        if (!compressed) return compressed;
    }
    return end_frame();
}

Result<Unit, std::string> LayerCompressor::compress_chunk(const Chunk& chunk) {
    ZSTD_inBuffer input{chunk.data.get(), chunk.size, 0};
    // compress_stream2 may read only part of the input when the output chunk fills, so it is
    // called again until all of the input is read.
    while (input.pos < input.size) {
        if (auto room = make_room_for_output(); !room) return room;
        ZSTD_outBuffer output{m_output.data.get() + m_output.size, k_chunk_size - m_output.size, 0};
        const std::size_t r =
            m_zstd.compress_stream2(m_cctx.get(), &output, &input, ZSTD_e_continue);
        if (m_zstd.is_error(r)) return Err{std::string("zstd write: ") + m_zstd.get_error_name(r)};
        m_output.size += output.pos;
    }
    return ok_unit;
}

Result<Unit, std::string> LayerCompressor::end_frame() {
    ZSTD_inBuffer input{nullptr, 0, 0};
    while (true) {
        if (auto room = make_room_for_output(); !room) return room;
        ZSTD_outBuffer output{m_output.data.get() + m_output.size, k_chunk_size - m_output.size, 0};
        const std::size_t left = m_zstd.compress_stream2(m_cctx.get(), &output, &input, ZSTD_e_end);
        if (m_zstd.is_error(left))
            return Err{std::string("zstd finish: ") + m_zstd.get_error_name(left)};
        m_output.size += output.pos;
        // With ZSTD_e_end the return is how many bytes are still to flush: zero means the frame is
        // complete, and a call that wrote nothing while bytes remain counts as stuck.
        if (left == 0) break;
        if (output.pos == 0) return Err{std::string("zstd finish: incomplete frame")};
    }
    if (m_output.size > 0) pass_output();
    return ok_unit;
}

// A full output chunk goes to the caller's thread and a free one takes its
// place, once there is one.
Result<Unit, std::string> LayerCompressor::make_room_for_output() {
    if (m_output.size < k_chunk_size) return ok_unit;
    pass_output();
    std::unique_lock lock(m_mutex);
    // Woken when give_output_to_sink returns a chunk, or by stop.
    m_changed.wait(lock, [this] { return m_stopping || !m_free_outputs.empty(); });
    if (m_stopping) return Err{std::string("zstd write: stopped")};
    m_output = pop_front(m_free_outputs);
    return ok_unit;
}

void LayerCompressor::pass_output() {
    {
        std::lock_guard lock(m_mutex);
        m_full_outputs.push_back(std::move(m_output));
        m_output = {};
    }
    m_changed.notify_all();
}

}  // namespace quarn
