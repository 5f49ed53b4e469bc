// The firmware image: the S-record and binary readers, the checksum and offset,
// which files are refused, and which reader a file gets.
#include "FirmwareImage.h"
#include "FlashImage.h"
#include "crc.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <string>
#include <vector>

using namespace pyralo;

namespace {

std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

// S1 record at 0000 with the bytes 00..0F, then the end record.
const std::string SixteenBytes = "S1130000000102030405060708090A0B0C0D0E0F74\r\nS9030000FC\r\n";

TFlashImage hexImage(const std::string& s) {
    TFlashImage image;
    image.ReadHexBytes(text(s));
    return image;
}

class TempDir {
public:
    QString path(const QString& name) const { return QDir(FDir.path()).filePath(name); }
    std::string write(const QString& name, const std::vector<uint8_t>& bytes) const {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path(name).toStdString();
    }

private:
    QTemporaryDir FDir;
};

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
    EXPECT_EQ(image.GetMemory(0), 0);
    EXPECT_EQ(image.GetMemory(MAXRAM - 1), 0);
}

TEST(FlashImage, MemoryBeyondTheMapReadsFFAndIgnoresWrites) {
    TFlashImage image;
    image.SetMemory(MAXRAM - 1, 0x12);
    image.SetMemory(MAXRAM, 0x34);
    EXPECT_EQ(image.GetMemory(MAXRAM - 1), 0x12);
    EXPECT_EQ(image.GetMemory(MAXRAM), 0xFF);
    EXPECT_EQ(image.GetMemory(0xFFFFFFFFu), 0xFF);
}

TEST(FlashImage, OneS1RecordFillsSixteenBytesAndTheRestIsFF) {
    const TFlashImage image = hexImage(SixteenBytes);
    ASSERT_FALSE(image.MapError()) << image.MapErrorReason();
    EXPECT_EQ(image.FirstUsedAddress(), 0u);
    EXPECT_EQ(image.LastUsedAddress(), 15u);
    for (uint32_t a = 0; a < 16; ++a)
        EXPECT_EQ(image.GetMemory(a), a);
    EXPECT_EQ(image.GetMemory(16), 0xFF);
    EXPECT_EQ(image.GetMemory(MAXRAM - 1), 0xFF);
}

TEST(FlashImage, S2RecordAtSixtyFourKiB) {
    const TFlashImage image = hexImage("S208010000DEADBEEFBE\nS9030000FC\n");
    ASSERT_FALSE(image.MapError()) << image.MapErrorReason();
    EXPECT_EQ(image.FirstUsedAddress(), 65536u);
    EXPECT_EQ(image.LastUsedAddress(), 65539u);
    EXPECT_EQ(image.GetMemory(65536), 0xDE);
    EXPECT_EQ(image.GetMemory(65539), 0xEF);
}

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
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const TFlashImage a = hexImage(SixteenBytes);
    const TFlashImage b = hexImage(lower);
    ASSERT_FALSE(b.MapError()) << b.MapErrorReason();
    EXPECT_EQ(b.LastUsedAddress(), 15u);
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
    EXPECT_EQ(image.Checksum(), 0x4B37);
}

TEST(FlashImage, SetOffsetNeverPassesTheLastAddress) {
    TFlashImage image = hexImage("S10C001031323334353637383906\n");
    image.SetOffset(4);
    EXPECT_EQ(image.FirstUsedAddress(), 20u);
    image.SetOffset(100);
    EXPECT_EQ(image.FirstUsedAddress(), 24u);

    // Without data records the first address lies above the last.
    TFlashImage empty = hexImage("S0030000FC\nS9030000FC\n");
    EXPECT_GT(empty.FirstUsedAddress(), empty.LastUsedAddress());
    empty.SetOffset(0);
    EXPECT_EQ(empty.FirstUsedAddress(), 0u);
    EXPECT_EQ(empty.LastUsedAddress(), 0u);
}

TEST(FlashImage, BinaryLoadsAtZeroAndLeavesTheRestAlone) {
    TFlashImage image;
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

TEST(FlashImage, AReadClearsAnEarlierError) {
    TFlashImage image;
    image.ReadHexBytes(text("S1040100AA51\n"));
    ASSERT_TRUE(image.MapError());
    image.ReadHexBytes(text("S1040100AA50\n"));
    EXPECT_FALSE(image.MapError()) << image.MapErrorReason();
    EXPECT_TRUE(image.MapErrorReason().empty());
}

// ---------------------------------------------------------------------------
// Files that must never reach the instrument, one per kind.

struct InvalidCase {
    const char* name;
    const char* fileName;
    std::vector<uint8_t> content;
    const char* reason; // a part of the reason given
};

class InvalidImages : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidImages, AreRefusedWithAReason) {
    const InvalidCase& c = GetParam();
    TempDir dir;
    const TFirmwareImage image = LoadFirmwareFile(dir.write(QString::fromLatin1(c.fileName), c.content));
    EXPECT_FALSE(image.Valid());
    EXPECT_TRUE(image.Image->MapError());
    EXPECT_NE(image.Image->MapErrorReason().find(c.reason), std::string::npos) << image.Image->MapErrorReason();
    const EFirmwareImageError error(image.Image->MapErrorReason());
    EXPECT_EQ(std::string(error.what()).substr(0, 28), "Not a valid firmware image.\n");
}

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
    bool srecordContent;
    TFirmwareFormat expected;
};

class FirmwareFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FirmwareFormats, ContentFirstThenExtension) {
    const FormatCase& c = GetParam();
    const std::vector<uint8_t> content = c.srecordContent ? text(SixteenBytes) : pattern(600, 3);
    const TFirmwareImage image = LoadFirmwareImage(content, c.fileName);
    EXPECT_EQ(image.Format, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    FlashImage, FirmwareFormats,
    ::testing::Values(FormatCase{"S19Text", "dir.v2/fw.s19", true, TFirmwareFormat::SRecord},
                      FormatCase{"SrecText", "fw.srec", true, TFirmwareFormat::SRecord},
                      FormatCase{"MotText", "fw.mot", true, TFirmwareFormat::SRecord},
                      FormatCase{"S28TextNamedBin", "fw.bin", true, TFirmwareFormat::SRecord},
                      FormatCase{"LowerCaseHexExtension", "fw.hex", true, TFirmwareFormat::SRecord},
                      FormatCase{"BinaryNamedHexInCapitals", "FW.HEX", false, TFirmwareFormat::SRecord},
                      FormatCase{"BinaryNamedBin", "fw.bin", false, TFirmwareFormat::Binary},
                      FormatCase{"BinaryNamedS19", "fw.s19", false, TFirmwareFormat::Binary},
                      FormatCase{"BinaryWithoutExtension", "hex/firmware", false, TFirmwareFormat::Binary}),
    [](const auto& info) { return std::string(info.param.name); });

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
    const int addressBytes = type == '1' ? 2 : 4;
    std::string s;
    for (int n = 0; n < count; ++n) {
        const uint32_t a = 0x4000 + 32 * static_cast<uint32_t>(n);
        const unsigned length = addressBytes + 32 + 1;
        unsigned sum = length + 32 * 0x11;
        for (int b = 0; b < addressBytes; ++b)
            sum += (a >> (8 * b)) & 0xFF;
        char head[16];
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

} // namespace

TEST(FirmwareImage, SRecordFrom4000To7FFF) {
    // 512 S1 records of 32 bytes from 0x4000, all 0x11.
    const std::string s = recordsOf0x11(512, '1');
    ASSERT_EQ(s.substr(0, 8), "S1234000");
    const TFirmwareImage image = LoadFirmwareImage(text(s), "fw.s19");
    ASSERT_TRUE(image.Valid()) << image.Image->MapErrorReason();
    const TFirmwareDefinition d = image.Definition();
    EXPECT_EQ(d.StartAddress, 16384u);
    EXPECT_EQ(d.TotalLength, 16384u);
    EXPECT_EQ(image.Blocks(), 66u);
}

// ---------------------------------------------------------------------------
// An independent writer: srec_cat's S-records give the binary's bytes.

TEST(FirmwareImage, SrecCatOutputMatchesItsBinary) {
    TempDir dir;
    const auto binary = pattern(70001, 11);
    const std::string binPath = dir.write("fw.bin", binary);
    // S2 records of 32 bytes; S3 records of 64 bytes.
    for (const QStringList& variant : {QStringList{"-motorola"},
                                       QStringList{"-motorola", "-address-length=4", "-output_block_size=64"}}) {
        const QString out = dir.path(QStringLiteral("fw.s19"));
        QProcess srecCat;
        srecCat.start(QStringLiteral("srec_cat"),
                      QStringList{QString::fromStdString(binPath), "-binary", "-offset", "0x4000", "-o", out} +
                          variant);
        ASSERT_TRUE(srecCat.waitForFinished(30000)) << "srec_cat (Debian package srecord) did not run";
        ASSERT_EQ(srecCat.exitCode(), 0) << srecCat.readAllStandardError().toStdString();

        const TFirmwareImage fromSRecord = LoadFirmwareFile(out.toStdString());
        const TFirmwareImage fromBinary = LoadFirmwareFile(binPath);
        ASSERT_TRUE(fromSRecord.Valid()) << fromSRecord.Image->MapErrorReason();
        EXPECT_EQ(fromSRecord.Format, TFirmwareFormat::SRecord);
        EXPECT_EQ(fromSRecord.Image->FirstUsedAddress(), 0x4000u);
        EXPECT_EQ(fromSRecord.Image->LastUsedAddress(), 0x4000u + 70000u);
        for (uint32_t i = 0; i < binary.size(); ++i)
            ASSERT_EQ(fromSRecord.Image->GetMemory(0x4000 + i), binary[i]) << variant.join(' ').toStdString() << " at " << i;
        EXPECT_EQ(fromSRecord.Image->Checksum(), fromBinary.Image->Checksum());
        EXPECT_EQ(fromSRecord.Image->Checksum(), CalcCRC(binary, binary.size()));
        EXPECT_EQ(fromSRecord.Definition().TotalLength, fromBinary.Definition().TotalLength);
    }
}

// ---------------------------------------------------------------------------
// Files are read piece by piece: records, errors and the end of the text that
// lie past the first pieces (a few hundred KB in) are read as in one piece.

TEST(FirmwareImage, LargeFileOfRecordsIsReadWhole) {
    TempDir dir;
    // 20,000 records of 79 characters: 1.58 MB of text, up to 0x4000 + 640,000 - 1.
    const std::string s = recordsOf0x11(20000);
    ASSERT_EQ(s.size(), 20000u * 79u);
    const TFirmwareImage image = LoadFirmwareFile(dir.write("big.s37", text(s)));
    ASSERT_TRUE(image.Valid()) << image.Image->MapErrorReason();
    EXPECT_EQ(image.Image->FirstUsedAddress(), 0x4000u);
    EXPECT_EQ(image.Image->LastUsedAddress(), 0x4000u + 640000u - 1u);
    for (uint32_t a = 0x4000; a < 0x4000 + 640000; ++a)
        ASSERT_EQ(image.Image->GetMemory(a), 0x11) << "at " << a;
    EXPECT_EQ(image.Image->GetMemory(0x4000 + 640000), 0xFF);
}

TEST(FirmwareImage, FaultFarIntoAFileNamesItsLine) {
    TempDir dir;
    std::string s = recordsOf0x11(20000);
    // Line 12,345's checksum digits made wrong: the line starts at 12,344 * 79.
    const size_t checksumAt = 12344u * 79u + 76u;
    s[checksumAt] = s[checksumAt] == '0' ? '1' : '0';
    const TFirmwareImage image = LoadFirmwareFile(dir.write("bad.s37", text(s)));
    ASSERT_FALSE(image.Valid());
    EXPECT_EQ(image.Image->MapErrorReason().rfind("line 12345: record checksum", 0), 0u)
        << image.Image->MapErrorReason();
}

TEST(FirmwareImage, DosEndOfFileFarIntoAFileEndsTheText) {
    TempDir dir;
    const std::string s = recordsOf0x11(10000) + "\x1A" + "this is no record\n" + recordsOf0x11(20000);
    const TFirmwareImage image = LoadFirmwareFile(dir.write("eof.s37", text(s)));
    ASSERT_TRUE(image.Valid()) << image.Image->MapErrorReason();
    EXPECT_EQ(image.Image->LastUsedAddress(), 0x4000u + 320000u - 1u);
}

TEST(FirmwareImage, LineLongerThanAnyPieceIsJudgedWhole) {
    TempDir dir;
    // 300,000 digits after "S1": a count of 0 and 149,999 bytes after it.
    const std::string s = "S1" + std::string(300000, '0') + "\n";
    const TFirmwareImage image = LoadFirmwareFile(dir.write("long.s19", text(s)));
    ASSERT_FALSE(image.Valid());
    EXPECT_EQ(image.Image->MapErrorReason(), "line 1: its count says 0 bytes follow, the line holds 149999");
}

TEST(FirmwareImage, FolderIsAFileErrorNotAnImage) {
    TempDir dir;
    const QString folder = dir.path("sub");
    ASSERT_TRUE(QDir().mkpath(folder));
    try {
        LoadFirmwareFile(folder.toStdString());
        FAIL() << "a folder was read as an image";
    } catch (const EFirmwareFileError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Unable to read " + folder.toStdString() + ": ", 0), 0u) << e.what();
    }
}
