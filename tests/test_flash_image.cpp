// The firmware image: the S-record and binary readers, the checksum and offset,
// which files are refused, and which reader a file gets.
#include "crc.h"
#include "FirmwareImage.h"
#include "FlashImage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <string>
#include <vector>

using namespace pyralo;

namespace {

// Copies the characters one for one through the iterators, so a NUL inside the string is kept.
// Nothing is appended: no terminator and no line end.
std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

// S1 record at 0000 with the bytes 00..0F, then the end record.
const std::string SixteenBytes = "S1130000000102030405060708090A0B0C0D0E0F74\r\nS9030000FC\r\n";

// Hands back the image whether or not the text was accepted, so a test that expects a good read
// has to check MapError before it trusts the bytes.
TFlashImage hexImage(const std::string& s) {
    TFlashImage image;
    image.ReadHexBytes(text(s));
    return image;
}

// Holds a folder that QTemporaryDir deletes with everything in it when the object is destroyed, so
// a path handed out by write is good only while its TempDir lives.
class TempDir {
public:
    QString path(const QString& name) const { return QDir(FDir.path()).filePath(name); }
    // Opening with WriteOnly cuts an existing file to nothing, which lets loops reuse one name for
    // every case. The QFile closes as the function returns, so the bytes are on disk before the
    // caller opens the path.
    std::string write(const QString& name, const std::vector<uint8_t>& bytes) const {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path(name).toStdString();
    }

private:
    QTemporaryDir FDir;
};

// A linear congruential generator: the same n and seed give the same bytes on each run, so a
// failure can be repeated. The uint32_t state wraps by design, and bits 16 to 23 of it become the
// byte. With seed 1 the first state is 1103515245 + 12345 = 0x41C67EA6, which gives 0xC6.
std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

} // namespace

// ---------------------------------------------------------------------------
// Known answers.

TEST(FlashImage, NewImageIsZeroWithNoAddresses) {
    TFlashImage image;
    EXPECT_EQ(image.FirstUsedAddress(), 0u);
    EXPECT_EQ(image.LastUsedAddress(), 0u);
    EXPECT_FALSE(image.MapError());
    // A map that no reader has filled holds zeros. A hex read is expected to leave 0xFF in the
    // unused places instead, as a later test checks.
    EXPECT_EQ(image.GetMemory(0), 0);
    EXPECT_EQ(image.GetMemory(MAXRAM - 1), 0);
}

// MAXRAM - 1 is the last address that stores a byte. The write at MAXRAM has to be dropped without
// touching its neighbour, and the largest 32-bit address shows that the range check does not wrap
// round to a low one.
TEST(FlashImage, MemoryBeyondTheMapReadsFFAndIgnoresWrites) {
    TFlashImage image;
    image.SetMemory(MAXRAM - 1, 0x12);
    image.SetMemory(MAXRAM, 0x34);
    EXPECT_EQ(image.GetMemory(MAXRAM - 1), 0x12);
    EXPECT_EQ(image.GetMemory(MAXRAM), 0xFF);
    EXPECT_EQ(image.GetMemory(0xFFFFFFFFu), 0xFF);
}

// The record's count 0x13 is 19: two address bytes, sixteen data bytes and the checksum. Count,
// address and data add up to 0x13 + 0x78 = 0x8B, whose complement is the 0x74 at the end.
TEST(FlashImage, OneS1RecordFillsSixteenBytesAndTheRestIsFF) {
    const TFlashImage image = hexImage(SixteenBytes);
    ASSERT_FALSE(image.MapError()) << image.MapErrorReason();
    EXPECT_EQ(image.FirstUsedAddress(), 0u);
    EXPECT_EQ(image.LastUsedAddress(), 15u);
    for (uint32_t a = 0; a < 16; ++a)
        EXPECT_EQ(image.GetMemory(a), a);
    // Address 16 is the first one past the record, and the next check is the last of the map: both
    // ends of the unused part must be filled.
    EXPECT_EQ(image.GetMemory(16), 0xFF);
    EXPECT_EQ(image.GetMemory(MAXRAM - 1), 0xFF);
}

// An S2 address has three bytes, so 010000 is 65536, the first address an S1 record cannot
// express. The count 8 covers three address bytes, four data bytes and the checksum, which puts
// the last byte at 65536 + 3.
TEST(FlashImage, S2RecordAtSixtyFourKiB) {
    const TFlashImage image = hexImage("S208010000DEADBEEFBE\nS9030000FC\n");
    ASSERT_FALSE(image.MapError()) << image.MapErrorReason();
    EXPECT_EQ(image.FirstUsedAddress(), 65536u);
    EXPECT_EQ(image.LastUsedAddress(), 65539u);
    EXPECT_EQ(image.GetMemory(65536), 0xDE);
    EXPECT_EQ(image.GetMemory(65539), 0xEF);
}

// The higher address comes first in the text, so the first used address has to be the lowest one
// seen, not that of the first record. The S3 record carries four bytes from 0x2000, hence 0x2003
// as the last address.
TEST(FlashImage, S3RecordAndRecordsInAnyOrder) {
    const TFlashImage image = hexImage("S30900002000112233442C\nS1040100AA50\nS70500000000FA\n");
    ASSERT_FALSE(image.MapError()) << image.MapErrorReason();
    EXPECT_EQ(image.FirstUsedAddress(), 0x100u);
    EXPECT_EQ(image.LastUsedAddress(), 0x2003u);
    EXPECT_EQ(image.GetMemory(0x100), 0xAA);
    EXPECT_EQ(image.GetMemory(0x2000), 0x11);
    EXPECT_EQ(image.GetMemory(0x2003), 0x44);
}

TEST(FlashImage, LowerCaseHexReadsLikeUpperCase) {
    std::string lower = SixteenBytes;
    // This lowers the S of each record as well as the hex digits, so the record letter is tested
    // too. The cast to unsigned char is there because tolower is undefined for negative values.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const TFlashImage a = hexImage(SixteenBytes);
    const TFlashImage b = hexImage(lower);
    ASSERT_FALSE(b.MapError()) << b.MapErrorReason();
    EXPECT_EQ(b.LastUsedAddress(), 15u);
    // Runs one address past the record, so that the 0xFF filling is compared along with the data.
    for (uint32_t addr = 0; addr < 17; ++addr)
        EXPECT_EQ(b.GetMemory(addr), a.GetMemory(addr)) << addr;
    EXPECT_EQ(b.GetMemory(10), 0x0A);
}

TEST(FlashImage, OnlyS9EndsTheReading) {
    // S8 and S7 are passed over: the record after them still counts.
    const TFlashImage image = hexImage("S1040000AA51\nS804000000FB\nS70500000000FA\nS1040100AA50\nS9030000FC\n"
                                       "S1040200AA4F\n");
    ASSERT_FALSE(image.MapError()) << image.MapErrorReason();
    EXPECT_EQ(image.GetMemory(0x100), 0xAA);
    EXPECT_EQ(image.LastUsedAddress(), 0x100u) << "the record after S9 is not read";
    EXPECT_EQ(image.GetMemory(0x200), 0xFF);
}

TEST(FlashImage, BlanksAndDosEndOfFileAreAccepted) {
    // Covers blanks and a tab before a record, blanks after it, empty lines and CR LF line ends.
    // The text behind the Ctrl-Z does no harm here because S9 has already ended the reading.
    const TFlashImage image = hexImage("\r\n  S1040100AA50  \r\n\r\n\tS9030000FC\r\n\x1A garbage after it");
    ASSERT_FALSE(image.MapError()) << image.MapErrorReason();
    EXPECT_EQ(image.GetMemory(0x100), 0xAA);
}

TEST(FlashImage, ChecksumOfTheCheckStringAtSixteen) {
    // "123456789" at addresses 16 to 24, nothing else.
    const TFlashImage image = hexImage("S10C001031323334353637383906\nS9030000FC\n");
    ASSERT_FALSE(image.MapError()) << image.MapErrorReason();
    EXPECT_EQ(image.FirstUsedAddress(), 16u);
    EXPECT_EQ(image.LastUsedAddress(), 24u);
    // 0x4B37 is the published check value of CRC-16/MODBUS for these nine digits. It can only come
    // out if the checksum runs from the first used address to the last and leaves out the 0xFF
    // filling around them.
    EXPECT_EQ(image.Checksum(), 0x4B37);
}

// The offset is added to the first used address: 16 + 4 = 20. An offset of 100 would land beyond
// the data, so the result stops at the last used address, 24.
TEST(FlashImage, SetOffsetNeverPassesTheLastAddress) {
    TFlashImage image = hexImage("S10C001031323334353637383906\n");
    image.SetOffset(4);
    EXPECT_EQ(image.FirstUsedAddress(), 20u);
    image.SetOffset(100);
    EXPECT_EQ(image.FirstUsedAddress(), 24u);

    // Without data records the first address lies above the last.
    TFlashImage empty = hexImage("S0030000FC\nS9030000FC\n");
    EXPECT_GT(empty.FirstUsedAddress(), empty.LastUsedAddress());
    // Even an offset of 0 applies the limit: the first address, which lay above the last, comes
    // down to it, and both are 0.
    empty.SetOffset(0);
    EXPECT_EQ(empty.FirstUsedAddress(), 0u);
    EXPECT_EQ(empty.LastUsedAddress(), 0u);
}

TEST(FlashImage, BinaryLoadsAtZeroAndLeavesTheRestAlone) {
    TFlashImage image;
    // Placed just behind the hundred bytes to come, this shows that a binary read does not clear
    // the map as a hex read does. It must not count as used either: the last used address is
    // expected to be 99.
    image.SetMemory(100, 0x5A);
    const auto data = pattern(100, 7);
    image.ReadBinBytes(data);
    ASSERT_FALSE(image.MapError());
    EXPECT_EQ(image.FirstUsedAddress(), 0u);
    EXPECT_EQ(image.LastUsedAddress(), 99u);
    for (uint32_t a = 0; a < 100; ++a)
        ASSERT_EQ(image.GetMemory(a), data[a]);
    EXPECT_EQ(image.GetMemory(100), 0x5A);
    EXPECT_EQ(image.GetMemory(101), 0);
}

// The same image object is read twice. The first text has checksum 51 where 50 is right (04 + 01 +
// 00 + AA = AF, complement 50); the second read must drop both the error flag and its text.
TEST(FlashImage, AReadClearsAnEarlierError) {
    TFlashImage image;
    image.ReadHexBytes(text("S1040100AA51\n"));
    ASSERT_TRUE(image.MapError());
    image.ReadHexBytes(text("S1040100AA50\nS9030000FC\n"));
    EXPECT_FALSE(image.MapError()) << image.MapErrorReason();
    EXPECT_TRUE(image.MapErrorReason().empty());
}

// ---------------------------------------------------------------------------
// Files that must never reach the instrument, one per kind.

struct InvalidCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique within the suite.
    const char* name;
    // The extension matters as much as the content, since it takes part in choosing the reader.
    const char* fileName;
    std::vector<uint8_t> content;
    const char* reason; // a part of the reason given
};

// Adds nothing to the fixture; it exists to tie the parameter type to the suite, so that GetParam
// returns an InvalidCase.
class InvalidImages : public ::testing::TestWithParam<InvalidCase> {};

// Each case goes through a real file. A refusal is not thrown by LoadFirmwareFile: the image comes
// back with its error set, and the test builds the exception from that reason itself.
TEST_P(InvalidImages, AreRefusedWithAReason) {
    const InvalidCase& c = GetParam();
    TempDir dir;
    const TFirmwareImage image = LoadFirmwareFile(dir.write(QString::fromLatin1(c.fileName), c.content));
    EXPECT_FALSE(image.Valid());
    EXPECT_TRUE(image.Image->MapError());
    // Looks for a fragment, so the rest of the wording may change without breaking the cases.
    EXPECT_NE(image.Image->MapErrorReason().find(c.reason), std::string::npos) << image.Image->MapErrorReason();
    const EFirmwareImageError error(image.Image->MapErrorReason());
    // The expected first line is 28 characters long with its line feed, which is where the 28
    // comes from. The reason is left out of the comparison.
    EXPECT_EQ(std::string(error.what()).substr(0, 28), "Not a valid firmware image.\n");
}

// Apart from the fault meant, the records are well formed, so that no other check fires first.
// S2030100FB has a correct checksum, but its count of 3 leaves no room for three address bytes and
// a checksum. S307000FFFFFAABB86 starts on the last address below 1 MiB, and only its second byte
// falls outside. A new case needs its checksum worked out in the same way.
INSTANTIATE_TEST_SUITE_P(
    FlashImage, InvalidImages,
    ::testing::Values(
        InvalidCase{"EmptyHexFile", "fw.hex", {}, "empty"},
        InvalidCase{"EmptyBinaryFile", "fw.bin", {}, "empty"},
        InvalidCase{"OnlyBlankLines", "fw.hex", text("\r\n \r\n"), "empty"},
        InvalidCase{"NoDataRecords", "fw.s19", text("S0030000FC\nS9030000FC\n"), "no data records"},
        InvalidCase{"WrongRecordChecksum", "fw.s19", text("S1040100AA51\nS9030000FC\n"), "checksum 51"},
        InvalidCase{"CountLongerThanLine", "fw.s19", text("S1050100AA50\nS9030000FC\n"), "count"},
        InvalidCase{"CountShorterThanLine", "fw.s19", text("S1030100AA50\nS9030000FC\n"), "count"},
        InvalidCase{"CountTooShortForType", "fw.s19", text("S2030100FB\n"), "too short"},
        InvalidCase{"NotHexDigit", "fw.s19", text("S1040100AG50\nS9030000FC\n"), "not a hexadecimal digit"},
        InvalidCase{"OddNumberOfDigits", "fw.hex", text("S1040100AA5\n"), "incomplete byte"},
        InvalidCase{"IntelHexNamedHex", "fw.hex", text(":0400000001020304F2\n:00000001FF\n"), "not an S-record"},
        InvalidCase{"GarbageLineAmongRecords", "fw.s19", text("S1040100AA50\nhello\nS9030000FC\n"), "line 2"},
        InvalidCase{"DataAtOneMiB", "fw.s37", text("S30600100000AA3F\n"), "beyond the 1 MiB"},
        InvalidCase{"DataCrossingOneMiB", "fw.s37", text("S307000FFFFFAABB86\n"), "beyond the 1 MiB"},
        InvalidCase{"BinaryLargerThanTheMap", "fw.bin", std::vector<uint8_t>(MAXRAM + 1, 0x55), "more than"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Which reader a file gets, and what the upload announces.

struct FormatCase {
    const char* name;
    const char* fileName;
    // Chooses the bytes the test makes, and together with expected it also decides whether the
    // image should be valid.
    bool srecordContent;
    TFirmwareFormat expected;
};

// Holds no state of its own; each FormatCase is run against both loading functions by the one test
// body.
class FirmwareFormats : public ::testing::TestWithParam<FormatCase> {};

// A name of an S-record file means S-records only: a binary so named is an
// invalid S-record image, never a binary one. Other names go by the content.
// In memory and from a file alike.
TEST_P(FirmwareFormats, NameFirstThenContent) {
    const FormatCase& c = GetParam();
    // The bytes of pattern(600, 3) begin with 0x53, the letter S, and then 0xC3, which is no
    // digit. The cases that expect Binary therefore also show that a leading S alone does not make
    // an S-record file.
    const std::vector<uint8_t> content = c.srecordContent ? text(SixteenBytes) : pattern(600, 3);
    // Gets the name with its folder part. A dot in the folder, as in dir.v2, or a folder called
    // hex must not be taken for the file's extension.
    const TFirmwareImage image = LoadFirmwareImage(content, c.fileName);
    EXPECT_EQ(image.Format, c.expected);
    // The image is valid exactly when content and reader agree. S-record text read as SRecord
    // gives true == true, a binary read as Binary gives false == false, and a binary read as
    // SRecord gives false == true, so it must be invalid.
    EXPECT_EQ(image.Valid(), c.srecordContent == (c.expected == TFirmwareFormat::SRecord))
        << image.Image->MapErrorReason();

    TempDir dir;
    // TempDir creates no subfolders, so a slash would make the file impossible to open. The
    // underscore keeps it in one folder and leaves the extension as it was: dir.v2/fw.s19 becomes
    // dir.v2_fw.s19.
    const QString name = QString::fromLatin1(c.fileName).replace('/', '_');
    const TFirmwareImage fromFile = LoadFirmwareFile(dir.write(name, content));
    EXPECT_EQ(fromFile.Format, c.expected);
    EXPECT_EQ(fromFile.Valid(), image.Valid());
    EXPECT_EQ(fromFile.Image->MapErrorReason(), image.Image->MapErrorReason());
}

// The rows fall into three groups: S-record text under various names, binaries whose names promise
// S-records, in either case of letters, and binaries under other names. In fw.s19.bak only the
// last extension counts, and fw.sx shows that an s followed by anything is not enough.
INSTANTIATE_TEST_SUITE_P(
    FlashImage, FirmwareFormats,
    ::testing::Values(
        FormatCase{"S19Text", "dir.v2/fw.s19", true, TFirmwareFormat::SRecord},
        FormatCase{"SrecText", "fw.srec", true, TFirmwareFormat::SRecord},
        FormatCase{"MotText", "fw.mot", true, TFirmwareFormat::SRecord},
        FormatCase{"S28TextNamedBin", "fw.bin", true, TFirmwareFormat::SRecord},
        FormatCase{"SRecordTextWithoutExtension", "firmware", true, TFirmwareFormat::SRecord},
        FormatCase{"LowerCaseHexExtension", "fw.hex", true, TFirmwareFormat::SRecord},
        FormatCase{"BinaryNamedHexInCapitals", "FW.HEX", false, TFirmwareFormat::SRecord},
        FormatCase{"BinaryNamedS19", "fw.s19", false, TFirmwareFormat::SRecord},
        FormatCase{"BinaryNamedS28", "fw.s28", false, TFirmwareFormat::SRecord},
        FormatCase{"BinaryNamedS37InCapitals", "FW.S37", false, TFirmwareFormat::SRecord},
        FormatCase{"BinaryNamedSrec", "fw.Srec", false, TFirmwareFormat::SRecord},
        FormatCase{"BinaryNamedMot", "fw.mot", false, TFirmwareFormat::SRecord},
        FormatCase{"BinaryNamedS", "fw.s", false, TFirmwareFormat::SRecord},
        FormatCase{"BinaryNamedBin", "fw.bin", false, TFirmwareFormat::Binary},
        FormatCase{"BinaryNamedS19Backup", "fw.s19.bak", false, TFirmwareFormat::Binary},
        FormatCase{"BinaryNamedSx", "fw.sx", false, TFirmwareFormat::Binary},
        FormatCase{"BinaryWithoutExtension", "hex/firmware", false, TFirmwareFormat::Binary}),
    [](const auto& info) { return std::string(info.param.name); });

// A binary is read to address 0, yet its definition must announce 16384 (0x4000) as the start. The
// 1000 bytes divide evenly into four chunks of 250, so there is no partial block at the end.
TEST(FirmwareImage, BinaryOfAThousandBytes) {
    const TFirmwareImage image = LoadFirmwareImage(pattern(1000, 1), "fw.bin");
    ASSERT_TRUE(image.Valid());
    const TFirmwareDefinition d = image.Definition();
    EXPECT_EQ(d.StartAddress, 16384u);
    EXPECT_EQ(d.TotalLength, 1000u);
    EXPECT_EQ(d.ChunkLength, 250);
    EXPECT_EQ(image.Blocks(), 4u);
}

namespace {

// Count records of 32 bytes of 0x11 from 0x4000, S1 (16-bit addresses) or S3
// (32-bit), checksums by hand: the count byte, the address bytes, 32 * 0x11.
std::string recordsOf0x11(int count, char type = '3') {
    // S1 has room for four address digits. From 0x4000 in steps of 32 that is enough for 1536
    // records; beyond that the address would print with five digits and the record would be
    // malformed.
    const int addressBytes = type == '1' ? 2 : 4;
    std::string s;
    for (int n = 0; n < count; ++n) {
        const uint32_t a = 0x4000 + 32 * static_cast<uint32_t>(n);
        // The count covers what follows it: address, data and the checksum byte itself. That is 35
        // (0x23) for S1 and 37 (0x25) for S3.
        const unsigned length = addressBytes + 32 + 1;
        // Starts with the parts that do not need the address. For the first S1 record this is 35 +
        // 544 = 579; the address adds 0x40, giving 0x283, and the complement of the low byte is
        // 7C.
        unsigned sum = length + 32 * 0x11;
        for (int b = 0; b < addressBytes; ++b)
            sum += (a >> (8 * b)) & 0xFF;
        char head[16];
        // The star takes the address width from the argument, two digits per byte with leading
        // zeros. The longest head, that of S3, is 12 characters and a terminator, which fits the
        // buffer.
        std::snprintf(head, sizeof head, "S%c%02X%0*X", type, length, 2 * addressBytes, a);
        s += head;
        for (int i = 0; i < 32; ++i)
            s += "11";
        char tail[8];
        std::snprintf(tail, sizeof tail, "%02X\n", ~sum & 0xFF);
        s += tail;
    }
    return s;
}

// The end record that goes with records of that type (address 0).
std::string endRecord(char type = '3') {
    // The end record has to match the address size of the data: S9 belongs to S1 and S7 to S3.
    return type == '1' ? "S9030000FC\n" : "S70500000000FA\n";
}

} // namespace

TEST(FirmwareImage, SRecordFrom4000To7FFF) {
    // 512 S1 records of 32 bytes from 0x4000, all 0x11.
    const std::string s = recordsOf0x11(512, '1') + endRecord('1');
    // Checks the helper before the reader is judged by it: type S1, count 0x23 for 35 bytes,
    // address 4000.
    ASSERT_EQ(s.substr(0, 8), "S1234000");
    const TFirmwareImage image = LoadFirmwareImage(text(s), "fw.s19");
    ASSERT_TRUE(image.Valid()) << image.Image->MapErrorReason();
    const TFirmwareDefinition d = image.Definition();
    EXPECT_EQ(d.StartAddress, 16384u);
    EXPECT_EQ(d.TotalLength, 16384u);
    // 65 blocks of 250 bytes hold 16250 of the 16384 bytes; the 134 left over need a block of
    // their own, so the division has to round up.
    EXPECT_EQ(image.Blocks(), 66u);
}

// ---------------------------------------------------------------------------
// An independent writer: srec_cat's S-records give the binary's bytes.

namespace {

// What srec_cat writes for a binary file loaded at 0x4000, with the options.
std::string srecCat(const std::string& binPath, const QStringList& options) {
    // The tool writes to standard output because of "-o -", so no second file is needed. The
    // checks below are EXPECT, since ASSERT returns without a value and cannot be used in a
    // function that returns a string; when the tool fails, the caller goes on with whatever was
    // written.
    QProcess srecCat;
    srecCat.start(
        QStringLiteral("srec_cat"),
        QStringList{QString::fromStdString(binPath), "-binary", "-offset", "0x4000", "-o", "-"} +
            options);
    EXPECT_TRUE(srecCat.waitForFinished(60000)) << "srec_cat (Debian package srecord) did not run";
    EXPECT_EQ(srecCat.exitCode(), 0) << srecCat.readAllStandardError().toStdString();
    return srecCat.readAllStandardOutput().toStdString();
}

// Each line keeps its line feed, so putting lines together again gives back the original text byte
// for byte. A text that ends with a line feed yields no empty line after it.
std::vector<std::string> linesOf(const std::string& s) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < s.size();) {
        const size_t end = s.find('\n', at);
        lines.push_back(s.substr(at, end - at + 1));
        at = end == std::string::npos ? s.size() : end + 1;
    }
    return lines;
}

} // namespace

TEST(FirmwareImage, SrecCatOutputMatchesItsBinary) {
    TempDir dir;
    // From 0x4000, 70001 bytes reach address 86384, past 64 KiB. That makes the first variant mix
    // S1 and S2 records, and one record per byte exceeds the 65535 an S5 count can hold.
    const auto binary = pattern(70001, 11);
    const std::string binPath = dir.write("fw.bin", binary);
    // The start address makes srec_cat end with an end record.
    struct Variant {
        QStringList options;
        const char* countRecord; // the last two records' types
        const char* endRecord;
    } variants[] = {
        // S1 records of 32 bytes below 64 KiB, S2 above, S5 count, S9 end.
        {{"-motorola", "-execution-start-address", "0x4000"}, "S5", "S9"},
        // S2 records throughout, S8 end.
        {{"-motorola", "-address-length=3", "-execution-start-address", "0x4000"}, "S5", "S8"},
        // S3 records of 64 bytes, S7 end.
        {{"-motorola", "-address-length=4", "-output_block_size=64", "-execution-start-address", "0x4000"},
         "S5",
         "S7"},
        // 70,001 records of one byte: more than an S5 count holds, so S6.
        {{"-motorola", "-output_block_size=1", "-execution-start-address", "0x4000"}, "S6", "S9"},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.options.join(' ').toStdString());
        const size_t size = binary.size();
        const std::string written = srecCat(binPath, v.options);
        const std::vector<std::string> lines = linesOf(written);
        // Must come before the two lines below it, which index from the end of the list.
        ASSERT_GE(lines.size(), 3u);
        // Makes sure srec_cat really wrote the count and end records this variant is meant to
        // test; otherwise a change in the tool could leave a record type untested while the test
        // still passed.
        ASSERT_EQ(lines[lines.size() - 2].substr(0, 2), v.countRecord);
        ASSERT_EQ(lines.back().substr(0, 2), v.endRecord);

        const TFirmwareImage fromSRecord = LoadFirmwareFile(dir.write("fw.s19", text(written)));
        ASSERT_TRUE(fromSRecord.Valid()) << fromSRecord.Image->MapErrorReason();
        EXPECT_EQ(fromSRecord.Format, TFirmwareFormat::SRecord);
        EXPECT_EQ(fromSRecord.Image->FirstUsedAddress(), 0x4000u);
        EXPECT_EQ(fromSRecord.Image->LastUsedAddress(), 0x4000u + size - 1);
        for (uint32_t i = 0; i < size; ++i)
            ASSERT_EQ(fromSRecord.Image->GetMemory(0x4000 + i), binary[i]) << " at " << i;
        // Compared in two ways: with the CRC of the source bytes, and further down with the binary
        // loaded at address 0. The checksum must depend on the bytes alone and not on where they
        // lie.
        EXPECT_EQ(fromSRecord.Image->Checksum(), CalcCRC(binary, size));
        EXPECT_EQ(fromSRecord.Definition().TotalLength, size);
        EXPECT_EQ(fromSRecord.Image->Checksum(), LoadFirmwareFile(binPath).Image->Checksum());
    }
}

// Files named as S-records that are not S-records, or not whole: each refused
// with why (the line at fault where there is one), never read as a binary.
// The good file: srec_cat's 2,000 bytes at 0x4000 as S1 records of 32 bytes,
// line 1 the S0 header, lines 2 to 64 the 63 data records, line 65 the S5
// count, line 66 the S9 end record.
TEST(FirmwareImage, FilesThatAreNotWhatTheirNameSaysAreRefused) {
    TempDir dir;
    const std::string binPath = dir.write("fw.bin", pattern(2000, 5));
    const std::string good = srecCat(binPath, {"-motorola", "-execution-start-address", "0x4000"});
    const std::vector<std::string> lines = linesOf(good);
    // The cases below cut and join by line index, so they mean what they say only if the layout is
    // exactly this one. Here 2000 bytes in records of 32 give 63 data records, and the 3F in the
    // S5 record is that number.
    ASSERT_EQ(lines.size(), 66u);
    ASSERT_EQ(lines[64].substr(0, 10), "S503003FBD");
    ASSERT_EQ(lines[65].substr(0, 2), "S9");
    auto join = [&](size_t from, size_t to) {
        std::string s;
        for (size_t i = from; i < to; ++i)
            s += lines[i];
        return s;
    };
    // Passes the good text through the iconv program. The plain name UTF-16 is relied on to put a
    // byte order mark in front; UTF-16LE writes none, so there the S is followed by a zero byte
    // where the type digit should be.
    auto iconv = [&](const char* encoding) {
        QProcess p;
        p.start(QStringLiteral("iconv"), {"-f", "ASCII", "-t", QString::fromLatin1(encoding)});
        p.write(good.data(), static_cast<qint64>(good.size()));
        // iconv reads until its input ends, so without this it would wait for more and the wait
        // below would time out.
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
        return p.readAllStandardOutput().toStdString();
    };
    const std::string intelHex = srecCat(binPath, {"-intel"});
    ASSERT_EQ(intelHex[0], ':');

    struct Case {
        const char* name;
        const char* fileName;
        // A std::string and not a char pointer, because some of the contents hold NUL bytes that
        // would end a C string early.
        std::string content;
        const char* reason;
    } cases[] = {
        {"leading comment", "fw.s19", "# PYRALO firmware 2.4\n" + good,
         "line 1 is not an S-record: it starts with '#'"},
        {"leading NUL byte", "fw.srec", std::string(1, '\0') + good,
         "line 1 is not an S-record: it starts with byte 0x00"},
        {"UTF-16 with byte order mark", "fw.s19", iconv("UTF-16"),
         "line 1 is not an S-record: the file is UTF-16 text, S-records are ASCII"},
        {"UTF-16 without byte order mark", "fw.s19", iconv("UTF-16LE"),
         "line 1 has no record type digit after the S"},
        {"Intel HEX", "fw.s19", intelHex,
         "line 1 is not an S-record: it starts with ':' (an Intel HEX record)"},
        {"binary", "fw.mot", std::string(4, '\x7F') + "ELF",
         "line 1 is not an S-record: it starts with byte 0x7F"},
        {"comment among records", "fw.S28", join(0, 30) + "; patched\n" + join(30, 66),
         "line 31 is not an S-record: it starts with ';'"},
        {"no end record", "fw.s19", join(0, 65), "no end record"},
        {"cut short", "fw.s19", join(0, 31), "no end record"},
        {"cut inside a record", "fw.s19", join(0, 31) + lines[31].substr(0, 20),
         "line 32: its count says 35 bytes follow, the line holds 8"},
        {"Ctrl-Z in the middle", "fw.s19", join(0, 31) + "\x1A" + join(31, 66),
         "line 32 holds an end-of-file character (Ctrl-Z) before the end of the file"},
        {"two data records missing", "fw.s", join(0, 10) + join(12, 66),
         "line 63: record count 63 does not match 61 data records"},
        {"a data record twice", "fw.s19", join(0, 3) + lines[2] + join(3, 66),
         "line 66: record count 63 does not match 64 data records"},
        {"S6 count wrong", "fw.s37", "S1040100AA50\nS1040101AA4F\nS604000001FA\nS9030000FC\n",
         "line 3: record count 1 does not match 2 data records"},
        {"data after the end record", "fw.s37", "S1040100AA50\nS804000000FB\nS1040101AA4F\n",
         "no end record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TFirmwareImage image =
            LoadFirmwareFile(dir.write(QString::fromLatin1(c.fileName), text(c.content)));
        EXPECT_FALSE(image.Valid());
        EXPECT_EQ(image.Format, TFirmwareFormat::SRecord);
        // The whole message is compared here, unlike in the earlier table, so line numbers and
        // counts are pinned. In the record cut after 20 characters, four are type and count and
        // the other sixteen digits make the 8 bytes reported.
        EXPECT_EQ(image.Image->MapErrorReason(), c.reason);
        // The same bytes without a file must be refused in the same words, so both ways of loading
        // have to be kept in step.
        const TFirmwareImage inMemory = LoadFirmwareImage(text(c.content), c.fileName);
        EXPECT_EQ(inMemory.Image->MapErrorReason(), c.reason);
    }
    // The good file itself, and the count records that agree.
    const TFirmwareImage image = LoadFirmwareFile(dir.write("fw.s19", text(good)));
    EXPECT_TRUE(image.Valid()) << image.Image->MapErrorReason();
    EXPECT_EQ(image.Image->LastUsedAddress(), 0x4000u + 1999u);
    // Two data records followed by both an S6 and an S5 count of 2: more than one count record is
    // allowed as long as each agrees with the data so far.
    EXPECT_TRUE(
        LoadFirmwareImage(
            text("S1040100AA50\nS1040101AA4F\nS604000002F9\nS5030002FA\nS9030000FC\n"), "fw.s19")
            .Valid());
}

// ---------------------------------------------------------------------------
// Files are read piece by piece: records, errors and the end of the text that
// lie past the first pieces (a few hundred KB in) are read as in one piece.

TEST(FirmwareImage, LargeFileOfRecordsIsReadWhole) {
    TempDir dir;
    // 20,000 records of 79 characters: 1.58 MB of text, up to 0x4000 + 640,000 - 1.
    const std::string s = recordsOf0x11(20000) + endRecord();
    // A record is 12 characters of head, 64 data digits, 2 checksum digits and a line feed, 79 in
    // all; the S7 record has 15. The check guards the sizes that the tests of large files build
    // on.
    ASSERT_EQ(s.size(), 20000u * 79u + 15u);
    const TFirmwareImage image = LoadFirmwareFile(dir.write("big.s37", text(s)));
    ASSERT_TRUE(image.Valid()) << image.Image->MapErrorReason();
    EXPECT_EQ(image.Image->FirstUsedAddress(), 0x4000u);
    EXPECT_EQ(image.Image->LastUsedAddress(), 0x4000u + 640000u - 1u);
    for (uint32_t a = 0x4000; a < 0x4000 + 640000; ++a)
        ASSERT_EQ(image.Image->GetMemory(a), 0x11) << "at " << a;
    // The address right behind the last record, which shows that nothing was written past the end.
    EXPECT_EQ(image.Image->GetMemory(0x4000 + 640000), 0xFF);
}

TEST(FirmwareImage, FaultFarIntoAFileNamesItsLine) {
    TempDir dir;
    // No end record is added, yet the test expects the bad checksum to be the reason given, so the
    // fault in a line has to win over the missing end.
    std::string s = recordsOf0x11(20000);
    // Line 12,345's checksum digits made wrong: the line starts at 12,344 * 79.
    const size_t checksumAt = 12344u * 79u + 76u;
    // Position 76 of the line is the first checksum digit, after 12 characters of head and 64 of
    // data. The exchange always gives another valid hex digit, so the fault is a wrong checksum
    // and not a bad character.
    s[checksumAt] = s[checksumAt] == '0' ? '1' : '0';
    const TFirmwareImage image = LoadFirmwareFile(dir.write("bad.s37", text(s)));
    ASSERT_FALSE(image.Valid());
    // With 0 as its position, rfind can match only at the very start, so this asks whether the
    // message begins with the text.
    EXPECT_EQ(image.Image->MapErrorReason().rfind("line 12345: record checksum", 0), 0u)
        << image.Image->MapErrorReason();
}

// An end-of-file character (Ctrl-Z) ends the text where the file ends too, or
// after S9 (which ends the reading); one with more behind it has cut records off.
TEST(FirmwareImage, DosEndOfFileFarIntoAFileOnlyWhereTheFileEnds) {
    TempDir dir;
    const std::string records = recordsOf0x11(10000);
    struct Case {
        const char* name;
        std::string text;
        const char* reason; // empty: valid, 320,000 bytes
    } cases[] = {
        {"at the end", records + endRecord() + "\x1A", ""},
        {"at the end, line ends around", records + endRecord() + "\r\n\x1A\r\n\x1A", ""},
        {"after S9, text behind it", records + "S9030000FC\n\x1Athis is no record\n" + records, ""},
        {"after S7, text behind it", records + endRecord() + "\x1Athis is no record\n",
         "line 10002 holds an end-of-file character (Ctrl-Z) before the end of the file"},
        {"between records", records + "\x1A" + records + endRecord(),
         "line 10001 holds an end-of-file character (Ctrl-Z) before the end of the file"},
        {"inside a record", records + "S325000061\x1A" + records + endRecord(),
         "line 10001 holds an end-of-file character (Ctrl-Z) before the end of the file"},
        {"file cut after it", records + "\x1A", "no end record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TFirmwareImage image = LoadFirmwareFile(dir.write("eof.s37", text(c.text)));
        // An empty reason in the table stands for a good image, so this one comparison covers both
        // outcomes.
        EXPECT_EQ(image.Image->MapErrorReason(), c.reason);
        if (image.Valid()) {
            EXPECT_EQ(image.Image->LastUsedAddress(), 0x4000u + 320000u - 1u);
        }
        // The same text in memory gives the same verdict.
        EXPECT_EQ(LoadFirmwareImage(text(c.text), "eof.s37").Image->MapErrorReason(), c.reason);
    }
}

TEST(FirmwareImage, LineLongerThanAnyPieceIsJudgedWhole) {
    TempDir dir;
    // 300,000 digits after "S1": a count of 0 and 149,999 bytes after it.
    const std::string s = "S1" + std::string(300000, '0') + "\n";
    const TFirmwareImage image = LoadFirmwareFile(dir.write("long.s19", text(s)));
    ASSERT_FALSE(image.Valid());
    // The first pair of digits is the count, 0. The remaining 299,998 digits make 149,999 bytes, a
    // number that comes out right only if the line is put together from all its pieces before it
    // is judged.
    EXPECT_EQ(image.Image->MapErrorReason(), "line 1: its count says 0 bytes follow, the line holds 149999");
}

// A path that cannot be read is reported by an exception, whereas bad content comes back as an
// image with an error set. Callers have to deal with both.
TEST(FirmwareImage, FolderIsAFileErrorNotAnImage) {
    TempDir dir;
    const QString folder = dir.path("sub");
    ASSERT_TRUE(QDir().mkpath(folder));
    try {
        LoadFirmwareFile(folder.toStdString());
        // Reached only if nothing was thrown. An exception of another type is not caught below and
        // fails the test as well.
        FAIL() << "a folder was read as an image";
    } catch (const EFirmwareFileError& e) {
        // Only the beginning is compared, up to the colon and blank after the path; the cause that
        // follows is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Unable to read " + folder.toStdString() + ": ", 0), 0u) << e.what();
    }
}
