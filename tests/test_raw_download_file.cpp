/*
 * Exercises saving and loading of a raw download through real files in a temporary folder, and the
 * naming of those files. Most tests begin with the download built by SampleDownload, save it, and
 * either compare what LoadRawDownload returns or alter the bytes on disk and look for the reason
 * in the exception's text. The byte offsets used for this follow one layout: a 12-byte preamble
 * with the version at byte 8 and the flags at byte 10, the payload, and a 12-byte trailer whose
 * last four bytes are the checksum. A change to that layout or to the sample's texts therefore
 * moves the offsets that the tests patch.
 */
#include "RawDownloadFile.h"
#include "RegistrationFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace pyralo;
using namespace pyralo::fixtures;

namespace {

// Serial number and calibration date are ten characters each, Clock is left unset and the first
// registration holds two records. ContentThatDoesNotAddUpIsRefused computes its offsets from these
// sizes, so a change here must be carried over there.
TRawDownload SampleDownload() {
    TRawDownload d;
    d.SerialNumber = QStringLiteral("PY-0012345");
    d.CalibrationDate = QStringLiteral("2026-03-01");
    d.DownloadTime = QDateTime(QDate(2026, 12, 16), QTime(10, 30, 0), Qt::UTC);
    // The pulse total 2^63 + 1 needs all 64 bits: a passage through a double would round it to
    // 2^63, and a signed type would turn it negative.
    TRegistration a = Registration(smSmart0 | smPulse, Clock(2026, 12, 1, 8, 0, 0), 60,
                                   {Rec(-250, 5, 123456), Pulse((uint64_t{1} << 63) + 1)});
    // The byte 0xE9 followed by "t" is not valid UTF-8, so a header that went through a text
    // conversion on its way to disk would come back changed. The escape ends at "t" because that
    // is no hexadecimal digit.
    SetText(a.Header.SensorInfo.Smart0.SensorModel, "SMP10 \xe9t\xe9");
    a.Header.CompareInfo.RefTotal = 0xDEADBEEF;
    d.Registrations = {a, Registration(smTemperature, Clock(2026, 12, 2, 0, 0, 0), 3600)};
    return d;
}

// EXPECT is used because gtest's ASSERT macros need a function returning void. If the open fails,
// the failure is recorded and the result is an empty array.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Opening with WriteOnly empties an existing file first, so a shorter damaged copy leaves no old
// tail behind. The destructor of QFile flushes and closes, so the bytes are written out before the
// caller loads the file. A failed ASSERT leaves this helper only, not the test that called it.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(RawDownloadFile, RoundTripKeepsEveryByteAndTheIdentity) {
    QTemporaryDir dir;
    const QString path = dir.filePath("d.pyralo");
    const TRawDownload saved = SampleDownload();
    SaveRawDownload(path, saved);
    const TRawDownload loaded = LoadRawDownload(path);

    EXPECT_EQ(loaded.SerialNumber, saved.SerialNumber);
    EXPECT_EQ(loaded.CalibrationDate, saved.CalibrationDate);
    // QDateTime compares the moment in time, so this holds whatever time zone the loaded value is
    // expressed in.
    EXPECT_EQ(loaded.DownloadTime, saved.DownloadTime);
    ASSERT_EQ(loaded.Registrations.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(loaded.Registrations[i].Header, saved.Registrations[i].Header);
        EXPECT_EQ(loaded.Registrations[i].Samples, saved.Registrations[i].Samples);
    }
}

// The clocks come back as they were kept: none, a reading, and a record that is
// no date (kept as the instrument sent it, for the offset it cannot give).
TEST(RawDownloadFile, RoundTripKeepsTheClocksAsRead) {
    QTemporaryDir dir;
    // The third record holds values such as month 13 that no calendar accepts, so a loader that
    // converted it to a date would lose them. Its negative PC time and zone show that both are
    // kept as signed numbers.
    const std::optional<TClockReading> cases[] = {
        std::nullopt,
        TClockReading{{5, 30, 10, 3, 16, 12, 2026}, 1797417000123, 3600},
        TClockReading{{61, 0, 25, 9, 31, 13, 2026}, -5, -14400},
    };
    int n = 0;
    for (const std::optional<TClockReading>& clock : cases) {
        TRawDownload saved = SampleDownload();
        saved.Clock = clock;
        const QString path = dir.filePath(QStringLiteral("c%1.pyralo").arg(++n));
        SaveRawDownload(path, saved);
        const TRawDownload loaded = LoadRawDownload(path);
        EXPECT_EQ(loaded.Clock, clock) << n;
        // The registrations lie behind the clocks in the payload, so reading both shows that the
        // reader moved on by the right number of bytes, with a clock and without one.
        EXPECT_EQ(loaded.Registrations.size(), 2u);
        EXPECT_EQ(ReadAll(path)[8], '\x02') << "written as format version 2";
    }
}

// A file of the first version, written from its layout by an independent writer
// (tests/tools/make_version1_download.py), opens with everything it holds and no clock.
TEST(RawDownloadFile, VersionOneFileStillOpens) {
    // PYRALO_TEST_DATA has to be a string literal, since it is joined to the rest of the path at
    // compile time.
    const TRawDownload d =
        LoadRawDownload(QStringLiteral(PYRALO_TEST_DATA "/download/version-1.pyralo"));
    EXPECT_EQ(d.SerialNumber, "PY-0012345");
    EXPECT_EQ(d.CalibrationDate, "2023-09-18");
    EXPECT_EQ(d.DownloadTime, QDateTime(QDate(2026, 12, 16), QTime(10, 30, 0), Qt::UTC));
    EXPECT_FALSE(d.Partial);
    EXPECT_FALSE(d.Clock.has_value());
    ASSERT_EQ(d.Registrations.size(), 2u);
    const TRegistrationHeader& first = d.Registrations[0].Header;
    TClockDateTime monday = Clock(2024, 5, 20, 6, 0, 0);
    // Clock is given no weekday, so it is set by hand: 20 May 2024 was a Monday, hence 1, and the
    // next day below gets 2.
    monday.Dow = 1;
    EXPECT_EQ(first.Start, monday);
    EXPECT_EQ(first.Interval, 60);
    EXPECT_EQ(first.SensorMask, smSmart0 | smAnalog);
    EXPECT_EQ(d.Registrations[0].Samples,
              (std::vector<TSampleData>{Rec(100, 300, 200), Rec(-50, 50, 0), Rec(1000, 3000, 2000),
                                        Rec(7, 9, 8)}));
    TClockDateTime tuesday = Clock(2024, 5, 21, 0, 0, 0);
    tuesday.Dow = 2;
    EXPECT_EQ(d.Registrations[1].Header.Start, tuesday);
    EXPECT_EQ(d.Registrations[1].Header.Interval, 600);
    EXPECT_EQ(d.Registrations[1].Header.SensorMask, smTemperature);
    EXPECT_EQ(d.Registrations[1].Samples, std::vector<TSampleData>{Rec(2150, 2250, 2200)});
}

TEST(RawDownloadFile, EmptyDownloadRoundTrips) {
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.pyralo");
    SaveRawDownload(path, TRawDownload{});
    const TRawDownload loaded = LoadRawDownload(path);
    EXPECT_TRUE(loaded.Registrations.empty());
    // A time that was never set must come back as invalid, not as some real date such as the start
    // of 1970.
    EXPECT_FALSE(loaded.DownloadTime.isValid());
}

// One way to spoil a good file: apply receives the whole file's bytes and returns what is written
// back, and expectedWords must occur somewhere in the exception's message. The name becomes part
// of the gtest name, so it must be unique and without spaces or punctuation.
struct Damage {
    const char* name;
    std::function<QByteArray(QByteArray)> apply;
    const char* expectedWords;
};

class RawDownloadFileDamage : public testing::TestWithParam<Damage> {};

TEST_P(RawDownloadFileDamage, IsRejectedWithAReadableReason) {
    QTemporaryDir dir;
    const QString path = dir.filePath("d.pyralo");
    SaveRawDownload(path, SampleDownload());
    WriteAll(path, GetParam().apply(ReadAll(path)));
    try {
        LoadRawDownload(path);
        FAIL() << "damaged file was accepted";
    } catch (const ERawDownloadFileError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().expectedWords), std::string::npos)
            << e.what();
    }
}

// The expected words also fix which reason wins when several would fit: an empty file is no
// download rather than a truncated one, and a cut file is truncated rather than failing its
// checksum. The eight bytes put into OtherFile replace exactly the eight before the version, so
// the length stays the same.
INSTANTIATE_TEST_SUITE_P(
    Table, RawDownloadFileDamage,
    testing::Values(
        Damage{"Empty", [](QByteArray) { return QByteArray(); }, "not a PYRALO download"},
        Damage{"OtherFile", [](QByteArray b) { return b.replace(0, 8, "PK\x03\x04zipx"); },
               "not a PYRALO download"},
        Damage{"NewerVersion",
               [](QByteArray b) {
                   // The checksum covers the payload only, from byte 12 on, so it still fits after
                   // this change and the version alone must cause the refusal.
                   b[8] = 3;
                   return b;
               },
               "format version 3; this program reads versions 1 to 2"},
        Damage{"VersionZero",
               [](QByteArray b) {
                   b[8] = 0;
                   return b;
               },
               "format version 0"},
        Damage{"CutShort", [](QByteArray b) { return b.left(b.size() - 100); }, "truncated"},
        Damage{"OnlyPreamble", [](QByteArray b) { return b.left(14); }, "truncated"},
        Damage{"FlippedSampleByte",
               [](QByteArray b) {
                   // With a 12-byte trailer, the byte 40 from the end lies 28 bytes before the end
                   // of the payload. Flipping one bit there leaves the length, the preamble and
                   // the stored checksum as they were.
                   b[b.size() - 40] = char(b[b.size() - 40] ^ 0x10);
                   return b;
               },
               "checksum"}),
    [](const auto& info) { return std::string(info.param.name); });

// The payload's CRC-32 written anew over a damaged payload, so only the content
// is wrong (zlib's crc32, the checksum of zip and PNG).
QByteArray WithFreshChecksum(QByteArray b) {
    // Twelve bytes of preamble and twelve of trailer enclose the payload. The first eight trailer
    // bytes are left alone, so the helper suits damage that keeps the file's length.
    const qsizetype payload = b.size() - 12 - 12;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(b.constData()) + 12, static_cast<uInt>(payload));
    // The lowest byte goes first: a checksum of 0x11223344 ends the file as 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        b[b.size() - 4 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    return b;
}

TEST(RawDownloadFile, ChecksumIsTheStandardCrc32OfThePayload) {
    QTemporaryDir dir;
    const QString path = dir.filePath("d.pyralo");
    SaveRawDownload(path, SampleDownload());
    const QByteArray bytes = ReadAll(path);
    // Rewriting the checksum of an undamaged file must change nothing. This also proves the helper
    // itself, on which the next test relies to get past the checksum.
    EXPECT_EQ(WithFreshChecksum(bytes), bytes) << "files of earlier releases still open";
}

// A record count beyond the file (with a checksum that fits) is refused before
// anything is allocated for it; so are bytes left after the last registration.
TEST(RawDownloadFile, ContentThatDoesNotAddUpIsRefused) {
    QTemporaryDir dir;
    const QString path = dir.filePath("d.pyralo");
    SaveRawDownload(path, SampleDownload());
    const QByteArray good = ReadAll(path);
    // The first registration's record count follows the identity texts, the
    // download time, the clocks (flag, record, PC time and zone), the registration
    // count and its 644 header bytes.
    const qsizetype clocks = 1 + 8 + 8 + 4;
    // Each text takes four bytes before its ten characters, and the clocks take their 21 bytes
    // even though the sample has none. The sum is 12 + 14 + 14 + 8 + 21 + 4 + 644 = 717, and the
    // registration count patched below sits at 69. The assertion that follows stops the test if
    // the layout has moved, before a wrong byte is patched.
    const qsizetype count = 12 + 4 + 10 + 4 + 10 + 8 + clocks + 4 + TRegistrationHeader::Size;
    ASSERT_EQ(good[count], 2) << "the fixture's first registration holds two records";
    QByteArray huge = good;
    // Counts are stored lowest byte first, so setting the fourth byte turns 2 into 0x7F000002,
    // over two thousand million records.
    huge[count + 3] = '\x7f';
    QByteArray registrations = good;
    registrations[12 + 4 + 10 + 4 + 10 + 8 + clocks] =
        1; // one registration: the second is left over
    // Without a fresh checksum both files would be refused for that instead, and the content would
    // never be judged.
    for (const QByteArray& bad : {WithFreshChecksum(huge), WithFreshChecksum(registrations)}) {
        WriteAll(path, bad);
        try {
            LoadRawDownload(path);
            ADD_FAILURE() << "accepted";
        } catch (const ERawDownloadFileError& e) {
            EXPECT_NE(std::string(e.what()).find("its content does not add up"), std::string::npos) << e.what();
        }
    }
}

// Progress counts the payload bytes read up to the whole payload; a false answer
// stops the load at once.
TEST(RawDownloadFile, LoadReportsProgressAndStopsWhenToldTo) {
    QTemporaryDir dir;
    const QString path = dir.filePath("long.pyralo");
    TRawDownload saved = SampleDownload();
    // 300,000 records: more than one piece of the reader.
    saved.Registrations[0].Samples.assign(300000, Rec(1, 2, 3));
    SaveRawDownload(path, saved);
    // 24 is the preamble and the trailer together, which the progress figures leave out.
    const uint64_t payload = static_cast<uint64_t>(QFileInfo(path).size()) - 24;

    std::vector<uint64_t> done;
    const TRawDownload loaded = LoadRawDownload(path, [&](uint64_t Done, uint64_t Total) {
        EXPECT_EQ(Total, payload);
        done.push_back(Done);
        return true;
    });
    EXPECT_EQ(loaded.Registrations[0].Samples, saved.Registrations[0].Samples);
    // At least three reports are needed for the second half of the test: stopping at the second
    // one is then a stop in mid-load, not at its end.
    ASSERT_GE(done.size(), 3u);
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(done.back(), payload);

    int calls = 0;
    EXPECT_THROW(LoadRawDownload(path,
                                 [&](uint64_t, uint64_t) {
                                     ++calls;
                                     // The first call answers true and the second false, so
                                     // exactly two calls are expected.
                                     return calls < 2;
                                 }),
                 ERawDownloadCancelled);
    EXPECT_EQ(calls, 2) << "nothing more is read once told to stop";
}

TEST(RawDownloadFile, MissingFileNamesTheFile) {
    try {
        LoadRawDownload("/nonexistent/x.pyralo");
        FAIL();
    } catch (const ERawDownloadFileError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/x.pyralo"), std::string::npos);
    }
}

TEST(RawDownloadFile, FailedSaveLeavesTheEarlierFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("d.pyralo");
    SaveRawDownload(path, SampleDownload());
    const QByteArray before = ReadAll(path);
    // A folder where the temporary file would go cannot be written into.
    EXPECT_THROW(SaveRawDownload(dir.filePath("missing/d.pyralo"), SampleDownload()),
                 ERawDownloadFileError);
    // Here the folder can be written into but a directory already bears the target's name, so the
    // save cannot put its file in place.
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken.pyralo"));
    EXPECT_THROW(SaveRawDownload(dir.filePath("taken.pyralo"), SampleDownload()),
                 ERawDownloadFileError);
    EXPECT_EQ(ReadAll(path), before);
    // Hidden entries are listed too, so a leftover temporary file would show even if its name
    // began with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"d.pyralo", "taken.pyralo"}));
}

TEST(RawDownloadFile, DefaultNameFromSerialAndTime) {
    const QDateTime t(QDate(2026, 12, 16), QTime(10, 30, 0));
    EXPECT_EQ(DefaultDownloadFileName("PY-0012345", t), "PY-0012345_2026-12-16_10-30-00.pyralo");
    // The slash, the colon and the space each become an underscore, since the serial number comes
    // from outside and must not act as a path.
    EXPECT_EQ(DefaultDownloadFileName("A/B:C 1", t), "A_B_C_1_2026-12-16_10-30-00.pyralo");
    EXPECT_EQ(DefaultDownloadFileName("", t), "unknown_2026-12-16_10-30-00.pyralo");
    EXPECT_EQ(DefaultDownloadFileName("PY-0012345", t, true), "PY-0012345_2026-12-16_10-30-00_partial.pyralo");
}

TEST(RawDownloadFile, PartialMarkRoundTrips) {
    QTemporaryDir dir;
    for (const bool partial : {false, true}) {
        TRawDownload d = SampleDownload();
        d.Partial = partial;
        const QString path = dir.filePath(partial ? "cut.pyralo" : "whole.pyralo");
        SaveRawDownload(path, d);
        EXPECT_EQ(LoadRawDownload(path).Partial, partial);
        // The mark is bit 0 of the flags word after the version.
        EXPECT_EQ(ReadAll(path)[10], partial ? '\x01' : '\x00');
    }
}

// Only regular files are read; the header is checked before the rest, and a
// size beyond any download is refused before it is read.
TEST(RawDownloadFile, WhatIsNoPlainDownloadIsRefusedBeforeReading) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.pyralo");
    // An ordinary open of a FIFO for reading waits for a writer, and none ever comes here, so a
    // loader that opened before looking at the file type would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath("zero.pyralo");
    // The link leads to a device that never ends, so the type that counts is that of the target,
    // not of the link.
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    const QString huge = dir.filePath("huge.pyralo");
    SaveRawDownload(huge, SampleDownload());
    // Growing a good file keeps its valid preamble, so the size, one byte over the limit, is what
    // gets it refused.
    ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), MaxRawDownloadFileSize + 1), 0); // sparse
    const QString text = dir.filePath("text.pyralo");
    WriteAll(text, "not a download at all");
    const struct {
        QString path;
        const char* reason;
    } cases[] = {
        {fifo, "it is not a regular file"},
        {zero, "it is not a regular file"},
        {dir.path(), "it is not a regular file"},
        {huge, "larger than any download"},
        {text, "it is not a PYRALO download file"},
    };
    for (const auto& c : cases) {
        try {
            LoadRawDownload(c.path);
            ADD_FAILURE() << "opened " << c.path.toStdString();
        } catch (const ERawDownloadFileError& e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.startsWith(QStringLiteral("Cannot open the download \"%1\": ").arg(c.path)) &&
                        message.contains(QLatin1String(c.reason)))
                << e.what();
        }
    }
}

TEST(RawDownloadFile, DownloadsInTheSameSecondGetNamesOfTheirOwn) {
    QTemporaryDir dir;
    const QDateTime t(QDate(2026, 12, 16), QTime(10, 30, 0));
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        const QString path = UniqueDownloadFilePath(dir.path(), "PY-1", t);
        // The save belongs inside the loop: the file must exist before the next path is asked for,
        // so that its name is taken. The numbering then starts at 2, placed before the extension.
        SaveRawDownload(path, SampleDownload());
        names << QFileInfo(path).fileName();
    }
    EXPECT_EQ(names, (QStringList{"PY-1_2026-12-16_10-30-00.pyralo", "PY-1_2026-12-16_10-30-00-2.pyralo",
                                  "PY-1_2026-12-16_10-30-00-3.pyralo"}));
}

} // namespace
