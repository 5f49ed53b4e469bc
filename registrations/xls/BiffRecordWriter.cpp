/*
 * Builds records in FBuffer and hands finished ones to the sink in blocks of about a megabyte.
 * beginRecord writes a header with a size of zero, the caller appends data, and endRecord fills
 * the size in. FFlushed counts the bytes already gone, so stream positions stay valid across
 * flushes.
 */
#include "BiffRecordWriter.h"

#include "XlsError.h"

#include <stdexcept>

namespace pyralo {

namespace {
constexpr size_t FLUSH_THRESHOLD = 1 << 20;
}

void TBiffRecordWriter::beginRecord(uint16_t type) {
    if (FRecordOpen)
        throw std::logic_error("BIFF record opened inside another");
    FRecordOpen = true;
    FRecordStart = FBuffer.size();
    u16(type);
    u16(0);
}

void TBiffRecordWriter::endRecord() {
    const size_t size = recordSize();
    if (!FRecordOpen || size > BIFF_MAX_RECORD_DATA)
        throw std::logic_error("BIFF record not open or too large");
    FBuffer[FRecordStart + 2] = char(size & 0xFF);
    FBuffer[FRecordStart + 3] = char(size >> 8);
    FRecordOpen = false;
    if (FSink && FBuffer.size() >= FLUSH_THRESHOLD)
        flush();
}

void TBiffRecordWriter::record(uint16_t type, std::string_view data) {
    if (FRecordOpen || data.size() > BIFF_MAX_RECORD_DATA)
        throw std::logic_error("BIFF record inside another or too large");
    u16(type);
    u16(uint16_t(data.size()));
    FBuffer.append(data);
    if (FSink && FBuffer.size() >= FLUSH_THRESHOLD)
        flush();
}

void TBiffRecordWriter::patch32(uint64_t position, uint32_t v) {
    if (position < FFlushed || position + 4 > this->position())
        throw std::logic_error("BIFF patch outside the buffer");
    // Positions count from the start of the stream, so flushed bytes are subtracted. Without a
    // sink FFlushed stays 0 and the whole output can be patched.
    const size_t at = size_t(position - FFlushed);
    for (int i = 0; i < 4; ++i)
        FBuffer[at + i] = char((v >> (8 * i)) & 0xFF);
}

void TBiffRecordWriter::flush() {
    // An open record must stay in the buffer, since endRecord still has to write its size there.
    if (!FSink || FRecordOpen)
        return;
    FSink->write(FBuffer.data(), std::streamsize(FBuffer.size()));
    if (!*FSink)
        throw EXlsError("Writing the workbook file failed.");
    FFlushed += FBuffer.size();
    FBuffer.clear();
}

} // namespace pyralo
