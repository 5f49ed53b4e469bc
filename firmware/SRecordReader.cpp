// The S-record reader of TFlashImage. Strict on purpose: a record that does not
// add up (bad digit, wrong count, wrong checksum, data outside the program
// memory), a line that is no record, a text cut short (no end record, an
// end-of-file character before the end) or a count record that disagrees makes
// the whole image unusable, since a wrong byte in the instrument's firmware is
// worse than no update at all.
#include "FlashImage.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace pyralo {
namespace {

// 0..15 for a hexadecimal digit of either case, -1 otherwise.
constexpr std::array<int8_t, 256> NibbleTable = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (int c = '0'; c <= '9'; ++c)
        t[static_cast<size_t>(c)] = static_cast<int8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) {
        t[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'A' + 10);
        t[static_cast<size_t>(c - 'A' + 'a')] = static_cast<int8_t>(c - 'A' + 10);
    }
    return t;
}();

// Two digits at once: the byte they spell, or -1 when either is not a digit.
// Indexed by the first character plus 256 times the second. Built on first
// use, not at start-up: a program that links the reader but reads no
// S-records (pyralo2-cli for every other command) does not pay for it.
const std::array<int16_t, 65536>& pairTable() {
    static const std::array<int16_t, 65536> table = [] {
        std::array<int16_t, 65536> t{};
        for (size_t i = 0; i < t.size(); ++i) {
            const int hi = NibbleTable[i & 0xFF];
            const int lo = NibbleTable[i >> 8];
            t[i] = static_cast<int16_t>(hi < 0 || lo < 0 ? -1 : hi << 4 | lo);
        }
        return t;
    }();
    return table;
}

constexpr uint8_t EndOfFileChar = 26;
// Count byte (at most 255) and the bytes it counts.
constexpr size_t MaxLineBytes = 256;

bool isBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string lineText(size_t line) { return "line " + std::to_string(line); }

std::string hex2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFFu);
    return buf;
}

std::string characterText(uint8_t c) {
    if (c >= 0x20 && c < 0x7F)
        return std::string("'") + static_cast<char>(c) + "'";
    char buf[16];
    std::snprintf(buf, sizeof buf, "byte 0x%02X", c);
    return buf;
}

// Address bytes of the data records S1, S2, S3; 0 for the others.
size_t dataAddressLength(uint8_t type) {
    switch (type) {
    case '1': return 2;
    case '2': return 3;
    case '3': return 4;
    default: return 0;
    }
}

// Smallest count byte a record of this type can carry (address + checksum).
size_t minimumCount(uint8_t type) {
    switch (type) {
    case '0': case '1': case '5': case '9': return 3;
    case '2': case '6': case '8': return 4;
    case '3': case '7': return 5;
    default: return 1;
    }
}

} // namespace

class TSRecordLoader {
public:
    explicit TSRecordLoader(TFlashImage& image) : FImage(image) {}

    void Begin() {
        std::fill_n(FImage.FMap.get(), MAXRAM, uint8_t{0xFF});
        FImage.FMinUsedAddress = MAXRAM;
        FImage.FMaxUsedAddress = 0;
        FImage.FMapError = false;
        FImage.FMapErrorReason.clear();
        FLine = 0;
        FAnyRecord = false;
        FStopped = false;
        FAtStart = true;
        FDataRecords = 0;
        FLastType = 0;
    }

    // Reads the whole lines of [p, end); with Last, the rest too. Returns where
    // the first line not read starts (a line still to be completed).
    const uint8_t* Lines(const uint8_t* p, const uint8_t* end, bool Last) {
        if (FAtStart) {
            if (end - p < 3 && !Last)
                return p; // too little yet to tell a byte order mark
            FAtStart = false;
            // A UTF-8 byte order mark some editors write.
            if (end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
                p += 3;
            else if (end - p >= 2 &&
                     ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
                FImage.SetMapError(
                    lineText(1) +
                    " is not an S-record: the file is UTF-16 text, S-records are ASCII");
                FStopped = true;
                return end;
            }
        }
        while (p < end && !FStopped) {
            const uint8_t* eol = static_cast<const uint8_t*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (!eol && !Last)
                return p;
            ++FLine;
            const uint8_t* next = eol ? eol + 1 : end;
            const uint8_t* last = eol ? eol : end;
            while (p < last && isBlank(*p))
                ++p;
            while (last > p && isBlank(last[-1]))
                --last;
            if (p < last) {
                FAnyRecord = true;
                if (Record(p, last, FLine))
                    FStopped = true; // S9: the end
            }
            if (FImage.FMapError)
                FStopped = true;
            p = next;
        }
        return p;
    }

    bool Stopped() const { return FStopped; }

    void Finish() {
        if (FImage.FMapError)
            return;
        if (!FAnyRecord)
            FImage.SetMapError("the file is empty");
        else if (FImage.FMinUsedAddress > FImage.FMaxUsedAddress)
            FImage.SetMapError("the file holds no data records");
        else if (FLastType != '7' && FLastType != '8' && FLastType != '9')
            // A file cut short (a copy that broke off, a truncated download)
            // would otherwise reach the instrument as a partial image.
            FImage.SetMapError("no end record");
    }

    void Load(std::span<const uint8_t> text) {
        // The same path as a file read piece by piece, so both give one verdict.
        size_t given = 0;
        Load([&](uint8_t* buffer, size_t size) {
            const size_t n = std::min(size, text.size() - given);
            std::copy_n(text.data() + given, n, buffer);
            given += n;
            return n;
        });
    }

    void Load(const TFlashImage::TTextSource& Next) {
        Begin();
        // Pieces small enough to stay in the processor's cache while they are
        // read; a longer line makes room for itself.
        size_t capacity = 256 * 1024;
        auto buffer = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        size_t kept = 0; // the start of a line the last piece ended in
        for (;;) {
            if (kept == capacity) {
                auto larger = std::make_unique_for_overwrite<uint8_t[]>(capacity * 2);
                std::copy_n(buffer.get(), kept, larger.get());
                buffer = std::move(larger);
                capacity *= 2;
            }
            const size_t n = Next(buffer.get() + kept, capacity - kept);
            const uint8_t* end = buffer.get() + kept + n;
            // A DOS end-of-file character ends the text, but only where the file
            // ends too: one further on has cut records off.
            if (const void* eof =
                    n == 0 ? nullptr : std::memchr(buffer.get() + kept, EndOfFileChar, n)) {
                const auto* at = static_cast<const uint8_t*>(eof);
                const uint8_t* rest = Lines(buffer.get(), at, false);
                if (!FStopped && !OnlyEndingFollows(at, end, Next)) {
                    const size_t line = FLine + 1;
                    // A line that is no record at all says so first (a binary
                    // holds the character anywhere).
                    const uint8_t* first = std::find_if_not(rest, at, isBlank);
                    if (first != at && *first != 'S' && *first != 's')
                        Lines(rest, at, true);
                    FImage.SetMapError(lineText(line) +
                                       " holds an end-of-file character (Ctrl-Z) before the end of the file");
                    FStopped = true;
                }
                if (!FStopped)
                    Lines(rest, at, true);
                break;
            }
            const bool last = n == 0;
            const uint8_t* rest = Lines(buffer.get(), end, last);
            if (last || FStopped)
                break;
            kept = static_cast<size_t>(end - rest);
            std::memmove(buffer.get(), rest, kept);
        }
        Finish();
    }

private:
    static bool isEnding(uint8_t c) { return c == EndOfFileChar || c == '\n' || isBlank(c); }

    // True when [p, end) and the rest of the source hold only end-of-file
    // characters, blanks and line ends. Reads the source to its end.
    static bool OnlyEndingFollows(const uint8_t* p, const uint8_t* end,
                                  const TFlashImage::TTextSource& Next) {
        if (!std::all_of(p, end, isEnding))
            return false;
        std::vector<uint8_t> rest(64 * 1024);
        for (size_t n; (n = Next(rest.data(), rest.size())) > 0;)
            if (!std::all_of(rest.data(), rest.data() + n, isEnding))
                return false;
        return true;
    }

    // One record between p and last; true when it ends the file.
    bool Record(const uint8_t* p, const uint8_t* last, size_t line) {
        if (*p != 'S' && *p != 's') {
            FImage.SetMapError(lineText(line) + " is not an S-record: it starts with " +
                               characterText(*p) + (*p == ':' ? " (an Intel HEX record)" : ""));
            return false;
        }
        if (last - p < 2 || p[1] < '0' || p[1] > '9') {
            FImage.SetMapError(lineText(line) + " has no record type digit after the S");
            return false;
        }
        const uint8_t type = p[1];
        const uint8_t* digits = p + 2;
        const size_t nDigits = static_cast<size_t>(last - digits);
        // One pass: check the digits, decode the bytes and sum them.
        uint8_t bytes[MaxLineBytes];
        const size_t nBytes = std::min(nDigits / 2, MaxLineBytes);
        unsigned sum = 0;
        bool digitsOk = true;
        const std::array<int16_t, 65536>& PairTable = pairTable();
        int bad = 0;
        for (size_t i = 0; i < nBytes; ++i) {
            const int v = PairTable[digits[2 * i] | size_t(digits[2 * i + 1]) << 8];
            bad |= v;
            bytes[i] = static_cast<uint8_t>(v);
            sum += bytes[i];
        }
        digitsOk = bad >= 0;
        if (!digitsOk || nDigits > 2 * MaxLineBytes || nDigits % 2 != 0) {
            for (size_t i = 0; i < nDigits; ++i) {
                if (NibbleTable[digits[i]] < 0) {
                    FImage.SetMapError(lineText(line) + " holds " + characterText(digits[i]) +
                                       ", which is not a hexadecimal digit");
                    return false;
                }
            }
        }
        if (nDigits < 2 || nDigits % 2 != 0) {
            FImage.SetMapError(lineText(line) + " holds an incomplete byte (an odd number of digits)");
            return false;
        }
        const size_t count = bytes[0];
        if (nDigits > 2 * MaxLineBytes || count != nBytes - 1) {
            FImage.SetMapError(lineText(line) + ": its count says " + std::to_string(count) +
                               " bytes follow, the line holds " + std::to_string(nDigits / 2 - 1));
            return false;
        }
        if (count < minimumCount(type)) {
            FImage.SetMapError(lineText(line) + ": a count of " + std::to_string(count) +
                               " is too short for an S" + static_cast<char>(type) + " record");
            return false;
        }
        const unsigned given = bytes[nBytes - 1];
        const unsigned expected = ~(sum - given) & 0xFFu;
        if (given != expected) {
            FImage.SetMapError(lineText(line) + ": record checksum " + hex2(given) + ", its bytes give " +
                               hex2(expected));
            return false;
        }
        FLastType = type;
        if (type == '9')
            return true;
        if (type == '5' || type == '6') {
            // The number of data records before it, in its address field.
            const uint32_t said =
                type == '5' ? uint32_t(bytes[1]) << 8 | bytes[2]
                            : uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
            if (said != FDataRecords) {
                FImage.SetMapError(lineText(line) + ": record count " + std::to_string(said) +
                                   " does not match " + std::to_string(FDataRecords) +
                                   " data records");
            }
            return false;
        }
        const size_t addressLength = dataAddressLength(type);
        if (addressLength == 0)
            return false; // header and the other end records carry no data
        ++FDataRecords;
        uint32_t address = 0;
        for (size_t i = 1; i <= addressLength; ++i)
            address = address << 8 | bytes[i];
        const size_t dataBytes = count - addressLength - 1;
        if (dataBytes == 0)
            return false;
        if (uint64_t(address) + dataBytes > MAXRAM) {
            char buf[96];
            std::snprintf(buf, sizeof buf, ": data at address 0x%X lies beyond the 1 MiB program memory",
                          static_cast<unsigned>(std::max<uint64_t>(address, MAXRAM)));
            FImage.SetMapError(lineText(line) + buf);
            return false;
        }
        FImage.StoreRange(address, bytes + 1 + addressLength, dataBytes);
        return false;
    }

    TFlashImage& FImage;
    size_t FLine = 0;
    bool FAnyRecord = false;
    bool FStopped = false;
    bool FAtStart = true;
    uint32_t FDataRecords = 0; // S1, S2 and S3 records so far
    uint8_t FLastType = 0;     // of the last record read
};

void TFlashImage::ReadHexBytes(std::span<const uint8_t> Text) { TSRecordLoader(*this).Load(Text); }

void TFlashImage::ReadHexText(const TTextSource& Next) { TSRecordLoader(*this).Load(Next); }

} // namespace pyralo
