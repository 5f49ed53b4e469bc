// Raw deflate (zlib, level 1) of one ZIP entry on a second thread: the caller hands
// over filled buffers and goes on spelling the next one while the last is compressed
// and written. At most a few buffers wait, so memory stays bounded whatever the size.
#pragma once

#include "FileOutput.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace pyralo {

class TDeflatePipeline {
public:
    // Compressed bytes go to Out from the current position on.
    explicit TDeflatePipeline(TFileOutput& out);
    // Without finish() (after a failure) the thread is stopped and nothing more written.
    ~TDeflatePipeline();
    TDeflatePipeline(const TDeflatePipeline&) = delete;
    TDeflatePipeline& operator=(const TDeflatePipeline&) = delete;

    // Takes Buffer's content and leaves it empty with room for the next. Rethrows a
    // failure of the compressing thread.
    void push(std::string& buffer);
    // Compresses what remains, ends the deflate stream and waits for the thread.
    void finish();

    uint32_t crc32() const { return FCrc; }
    uint64_t uncompressedSize() const { return FUncompressed; }
    uint64_t compressedSize() const { return FCompressed; }

private:
    void run();
    void compress(const std::string& input, bool last);
    void stop();

    TFileOutput& FOut;
    uint32_t FCrc = 0;
    uint64_t FUncompressed = 0;
    uint64_t FCompressed = 0;

    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<std::string> FFull;  // waiting for the compressor
    std::deque<std::string> FSpare; // emptied, their capacity kept for reuse
    bool FClosing = false;          // no more input; end the stream
    bool FAbort = false;
    bool FDone = false;
    std::exception_ptr FError;

    struct TZStream;
    TZStream* FZ = nullptr;
    std::string FCompressedBuffer;
    std::thread FThread;
};

} // namespace pyralo
