/*
 * Collects distinct texts and writes them as one table. add encodes a new text and returns its
 * place in FStrings, which is also the order write emits, so an index handed out earlier stays
 * valid. write splits the table over CONTINUE records when one fills up and notes bucket positions
 * on the way for the EXTSST record that follows.
 */
#include "SharedStringTable.h"

#include "XlsError.h"

#include <algorithm>

namespace pyralo {

namespace {
constexpr uint16_t SST = 0x00FC;
constexpr uint16_t EXTSST = 0x00FF;
constexpr size_t STRING_HEADER = 3; // character count u16, flags u8
} // namespace

uint32_t TSharedStringTable::add(std::string_view utf8) {
    std::string key(utf8);
    if (const auto found = FIndex.find(key); found != FIndex.end())
        return found->second;
    TXlsEncodedText encoded = EncodeXlsText(utf8);
    if (encoded.charCount() > XLS_MAX_TEXT_LENGTH)
        throw EXlsError("A cell text is longer than 32767 characters.");
    const auto index = uint32_t(FStrings.size());
    FStrings.push_back(std::move(encoded));
    FIndex.emplace(std::move(key), index);
    return index;
}

void TSharedStringTable::write(TBiffRecordWriter& out, uint32_t totalReferences) const {
    // Excel's lookup index: the position of every dsst-th string, at most 128 buckets.
    const size_t stringsPerBucket =
        std::clamp<size_t>(FStrings.size() / 128 + 1, 8, 0xFFFF);
    // With 2000 strings a bucket spans 2000 / 128 + 1 = 16 of them, which makes 125 buckets.
    std::vector<std::pair<uint32_t, uint16_t>> buckets;

    out.beginRecord(SST);
    out.u32(totalReferences);
    out.u32(uint32_t(FStrings.size()));
    for (size_t i = 0; i < FStrings.size(); ++i) {
        const TXlsEncodedText& text = FStrings[i];
        const size_t unit = text.wide ? 2 : 1;
        const uint8_t flags = text.wide ? 0x01 : 0x00;
        // The header never splits, and at least one character goes with it.
        const size_t needed = STRING_HEADER + (text.bytes.empty() ? 0 : unit);
        if (BIFF_MAX_RECORD_DATA - out.recordSize() < needed) {
            out.endRecord();
            out.beginRecord(BIFF_CONTINUE);
        }
        if (i % stringsPerBucket == 0) {
            // Taken after any switch to a new record, so it points at the string's own header. The
            // 4 skips the record header: the first string has offset 4 + 8 = 12 in its record.
            const uint64_t at = out.recordStart() + 4 + out.recordSize();
            buckets.emplace_back(uint32_t(at), uint16_t(at - out.recordStart()));
        }
        out.u16(uint16_t(text.charCount()));
        out.u8(flags);
        std::string_view rest = text.bytes;
        for (;;) {
            // Rounded down to whole characters, so a two-byte one is never split: 101 free bytes
            // take 100.
            const size_t space = (BIFF_MAX_RECORD_DATA - out.recordSize()) / unit * unit;
            const size_t n = std::min(rest.size(), space);
            out.bytes(rest.substr(0, n));
            rest.remove_prefix(n);
            // An empty text also leaves here, after its header alone.
            if (rest.empty())
                break;
            // A string continued in the next record repeats its flags byte there.
            out.endRecord();
            out.beginRecord(BIFF_CONTINUE);
            out.u8(flags);
        }
    }
    out.endRecord();

    out.beginRecord(EXTSST);
    out.u16(uint16_t(stringsPerBucket));
    for (const auto& [position, offsetInRecord] : buckets) {
        out.u32(position);
        out.u16(offsetInRecord);
        out.u16(0);
    }
    out.endRecord();
}

} // namespace pyralo
