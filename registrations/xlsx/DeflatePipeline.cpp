/*
 * Compresses a stream of buffers on a worker thread and writes the result to the output file,
 * while the calling thread fills the next buffer. Full buffers travel to the worker through one
 * queue and come back emptied through another, both guarded by the same lock and condition
 * variable. An exception on the worker is stored and rethrown to the caller by the next push or by
 * finish. The compressed size belongs to the worker until finish() has joined it, so read it only
 * afterwards.
 */
#include "DeflatePipeline.h"

#include "XlsxError.h"

#include <zlib.h>

namespace pyralo {

namespace {

// Limits each of the two queues; a push finding three buffers waiting blocks until the worker
// takes one.
constexpr size_t MaxWaiting = 3;
constexpr size_t CompressedChunk = 1 << 20;
// Level 1: the sheet XML is very repetitive, so the fastest level still shrinks it
// about tenfold, at several times the speed of the default level.
constexpr int Level = 1;

} // namespace

struct TDeflatePipeline::TZStream {
    z_stream z{};
};

TDeflatePipeline::TDeflatePipeline(TFileOutput& out) : FOut(out), FZ(new TZStream) {
    FCrc = uint32_t(::crc32(0, nullptr, 0));
    // Negative window bits: raw deflate, as ZIP stores it.
    if (deflateInit2(&FZ->z, Level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        // The destructor does not run when a constructor throws, so the stream state is released
        // here.
        delete FZ;
        throw EXlsxError("Cannot start compressing \"" + out.shownName() + "\"");
    }
    FCompressedBuffer.resize(CompressedChunk);
    FThread = std::thread([this] { run(); });
}

TDeflatePipeline::~TDeflatePipeline() {
    // The worker uses the zlib state, so it has to be joined before that state is freed.
    stop();
    deflateEnd(&FZ->z);
    delete FZ;
}

void TDeflatePipeline::stop() {
    // After a finish() that joined the thread there is nothing left to stop.
    if (!FThread.joinable())
        return;
    {
        std::lock_guard lock(FLock);
        // Set under the lock, or the worker could test its condition, miss the change and then
        // sleep through the notification.
        FAbort = true;
    }
    FChanged.notify_all();
    FThread.join();
}

void TDeflatePipeline::push(std::string& buffer) {
    if (buffer.empty())
        return;
    // The checksum is taken here, on the caller's thread: the compressor is the slower.
    FCrc = uint32_t(::crc32(FCrc, reinterpret_cast<const Bytef*>(buffer.data()), uInt(buffer.size())));
    FUncompressed += buffer.size();
    std::string next;
    {
        std::unique_lock lock(FLock);
        // The error is part of the condition because a failed worker no longer empties the queue,
        // and the caller would wait forever.
        FChanged.wait(lock, [this] { return FFull.size() < MaxWaiting || FError; });
        if (FError)
            std::rethrow_exception(FError);
        FFull.push_back(std::move(buffer));
        if (!FSpare.empty()) {
            next = std::move(FSpare.front());
            FSpare.pop_front();
        }
    }
    FChanged.notify_all();
    const size_t capacity = next.capacity();
    buffer = std::move(next);
    buffer.clear();
    if (capacity == 0)
        buffer.reserve(CompressedChunk);
}

void TDeflatePipeline::finish() {
    {
        std::lock_guard lock(FLock);
        FClosing = true;
    }
    FChanged.notify_all();
    // The worker first drains the queue. Once joined, it can no longer touch FError, which is
    // therefore read without the lock.
    FThread.join();
    if (FError)
        std::rethrow_exception(FError);
}

void TDeflatePipeline::run() {
    try {
        for (;;) {
            std::string input;
            bool last = false;
            {
                std::unique_lock lock(FLock);
                FChanged.wait(lock, [this] { return FAbort || FClosing || !FFull.empty(); });
                if (FAbort)
                    return;
                if (!FFull.empty()) {
                    input = std::move(FFull.front());
                    FFull.pop_front();
                }
                // Evaluated after the pop: with A and B queued and closing set, A gets false and B
                // gets true. If the queue was already empty, an empty input goes through as the
                // last one, since the deflate stream still has to be ended.
                last = FClosing && FFull.empty();
            }
            FChanged.notify_all();
            // Runs without the lock, so the caller can queue more buffers meanwhile.
            compress(input, last);
            if (last)
                return;
            input.clear();
            std::lock_guard lock(FLock);
            if (FSpare.size() < MaxWaiting)
                FSpare.push_back(std::move(input));
        }
    } catch (...) {
        std::lock_guard lock(FLock);
        // Exceptions must not leave the thread function, which would terminate the program.
        FError = std::current_exception();
        FChanged.notify_all();
    }
}

void TDeflatePipeline::compress(const std::string& input, bool last) {
    z_stream& z = FZ->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = uInt(input.size());
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(FCompressedBuffer.data());
        z.avail_out = uInt(FCompressedBuffer.size());
        const int result = deflate(&z, flush);
        if (result == Z_STREAM_ERROR)
            throw EXlsxError("Cannot compress \"" + FOut.shownName() + "\"");
        const size_t produced = FCompressedBuffer.size() - z.avail_out;
        FOut.write(std::string_view(FCompressedBuffer.data(), produced));
        FCompressed += produced;
        // The last input is done only at Z_STREAM_END. Otherwise all input must be consumed with
        // output space left over: a completely filled output buffer may mean that zlib holds more.
        // A further call with nothing to do returns Z_BUF_ERROR, which is harmless here.
        if (last ? result == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0))
            return;
    }
}

} // namespace pyralo
