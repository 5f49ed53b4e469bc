#include "RawDownloadFile.h"
#include "RegistrationFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace pyralo;
using namespace pyralo::fixtures;

namespace {

TRawDownload SampleDownload() {
    TRawDownload d;
    d.SerialNumber = QStringLiteral("PY-0012345");
    d.CalibrationDate = QStringLiteral("2026-03-01");
    d.DownloadTime = QDateTime(QDate(2026, 12, 16), QTime(10, 30, 0), Qt::UTC);
    TRegistration a = Registration(smSmart0 | smPulse, Clock(2026, 12, 1, 8, 0, 0), 60,
                                   {Rec(-250, 5, 123456), Pulse((uint64_t{1} << 63) + 1)});
    SetText(a.Header.SensorInfo.Smart0.SensorModel, "SMP10 \xe9t\xe9");
    a.Header.CompareInfo.RefTotal = 0xDEADBEEF;
    d.Registrations = {a, Registration(smTemperature, Clock(2026, 12, 2, 0, 0, 0), 3600)};
    return d;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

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
    EXPECT_EQ(loaded.DownloadTime, saved.DownloadTime);
    ASSERT_EQ(loaded.Registrations.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(loaded.Registrations[i].Header, saved.Registrations[i].Header);
        EXPECT_EQ(loaded.Registrations[i].Samples, saved.Registrations[i].Samples);
    }
}

TEST(RawDownloadFile, EmptyDownloadRoundTrips) {
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.pyralo");
    SaveRawDownload(path, TRawDownload{});
    const TRawDownload loaded = LoadRawDownload(path);
    EXPECT_TRUE(loaded.Registrations.empty());
    EXPECT_FALSE(loaded.DownloadTime.isValid());
}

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

INSTANTIATE_TEST_SUITE_P(
    Table, RawDownloadFileDamage,
    testing::Values(
        Damage{"Empty", [](QByteArray) { return QByteArray(); }, "not a PYRALO download"},
        Damage{"OtherFile", [](QByteArray b) { return b.replace(0, 8, "PK\x03\x04zipx"); },
               "not a PYRALO download"},
        Damage{"NewerVersion",
               [](QByteArray b) {
                   b[8] = 2;
                   return b;
               },
               "format version 2"},
        Damage{"CutShort", [](QByteArray b) { return b.left(b.size() - 100); }, "truncated"},
        Damage{"OnlyPreamble", [](QByteArray b) { return b.left(14); }, "truncated"},
        Damage{"FlippedSampleByte",
               [](QByteArray b) {
                   b[b.size() - 40] = char(b[b.size() - 40] ^ 0x10);
                   return b;
               },
               "checksum"}),
    [](const auto& info) { return std::string(info.param.name); });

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
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken.pyralo"));
    EXPECT_THROW(SaveRawDownload(dir.filePath("taken.pyralo"), SampleDownload()),
                 ERawDownloadFileError);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"d.pyralo", "taken.pyralo"}));
}

TEST(RawDownloadFile, DefaultNameFromSerialAndTime) {
    const QDateTime t(QDate(2026, 12, 16), QTime(10, 30, 0));
    EXPECT_EQ(DefaultDownloadFileName("PY-0012345", t), "PY-0012345_2026-12-16_10-30-00.pyralo");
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
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath("zero.pyralo");
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    const QString huge = dir.filePath("huge.pyralo");
    SaveRawDownload(huge, SampleDownload());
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
        SaveRawDownload(path, SampleDownload());
        names << QFileInfo(path).fileName();
    }
    EXPECT_EQ(names, (QStringList{"PY-1_2026-12-16_10-30-00.pyralo", "PY-1_2026-12-16_10-30-00-2.pyralo",
                                  "PY-1_2026-12-16_10-30-00-3.pyralo"}));
}

} // namespace
