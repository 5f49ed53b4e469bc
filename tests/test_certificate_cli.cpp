// pyralo2-cli certificate: the certificate made again from a calibration's
// results file, by the program itself, with LibreOffice and a private CUPS
// server for real; the workbook read back by openpyxl.
#include "CertificateCells.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "DccCheck.h"
#include "PrivateCups.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A finished calibration's results (hand-picked numbers, see the cells below).
const QString Fixture = QStringLiteral(PYRALO_TEST_DATA "/certificate/ZU-0987654321-20251120.json");
const QString Name = QStringLiteral("ZU-0987654321-20251120");

// What the program says when the administrator's file gives no laboratory
// (the test machine has no [Laboratory] in /etc/pyralo/PYRALO.ini).
const QString LabNotice = QStringLiteral(
    "The digital certificate lacks the laboratory's name, address, country code, accreditation "
    "code, languages: the administrator sets them in [Laboratory] of /etc/pyralo/PYRALO.ini\n");

struct TRun {
    int ExitCode = -1;
    QString Out, Err;
};

TRun Certificate(const QStringList& args,
                 const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PYRALO_CLI_PATH), args);
    EXPECT_TRUE(p.waitForFinished(180000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QString Copy(const QString& from, const QString& to) {
    QFile::remove(to);
    EXPECT_TRUE(QFile::copy(from, to));
    return to;
}

// A private CUPS queue, an empty output folder and the environment that reaches both.
class CertificateCliPrinting : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(cups.problem(), "");
        ASSERT_TRUE(QDir().mkpath(out));
        env.insert(QStringLiteral("CUPS_SERVER"), cups.socket());
    }

    pyralo::testing::TPrivateCups cups;
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
};

} // namespace

TEST_F(CertificateCliPrinting, MakesTheCertificateAgainFromTheResultsAndPrintsIt) {

    const TRun r = Certificate({QStringLiteral("--json"), QStringLiteral("certificate"), Fixture,
                                QStringLiteral("--printer"), QStringLiteral("CertPDF"),
                                QStringLiteral("--out"), out},
                               env);
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(r.Out.toUtf8()).object();
    EXPECT_EQ(doc["certificate"].toString(), out + "/" + Name + ".xlsx");
    EXPECT_EQ(doc["pdf"].toString(), out + "/" + Name + ".pdf");
    EXPECT_EQ(doc["json"].toString(), out + "/" + Name + ".json");
    EXPECT_EQ(doc["dcc"].toString(), out + "/" + Name + ".dcc.xml");
    EXPECT_TRUE(doc["error"].isNull());
    EXPECT_EQ(FilesIn(out),
              (QStringList{Name + ".dcc.xml", Name + ".json", Name + ".pdf", Name + ".xlsx"}));
    EXPECT_DCC_VALID(doc["dcc"].toString());
    const QJsonObject dcc =
        pyralo::test::ReadBackDcc(doc["dcc"].toString(), Fixture, doc["certificate"].toString());
    EXPECT_EQ(dcc["mismatches"].toArray(), QJsonArray())
        << QJsonDocument(dcc).toJson().toStdString();
    EXPECT_EQ(r.Err, LabNotice);

    const QJsonObject cells = pyralo::test::ReadCertificateCells(doc["certificate"].toString());
    auto text = [&](const char* at) { return cells[at].toObject()["value"].toString(); };
    auto number = [&](const char* at) { return cells[at].toObject()["value"].toDouble(); };
    EXPECT_EQ(text("D2"), Name);
    EXPECT_EQ(text("D8"), "ZU16");
    EXPECT_EQ(text("D11"), "0987654321");
    // The day of the calibration, not the day the certificate was made again.
    EXPECT_EQ(text("D14"), "2025-11-20");
    EXPECT_EQ(text("D30"), "Jan de Tester");
    EXPECT_EQ(text("H6"), "MY44556677");
    EXPECT_EQ(text("K6"), "CAL-2025-003");
    // To a tenth: 0.12 -> 0.1, -2.03 -> -2.0, 1199990.04 -> 1199990.0, 18750.04 -> 18750.0.
    EXPECT_DOUBLE_EQ(number("H13"), 0.1);
    EXPECT_DOUBLE_EQ(number("I13"), 1.0);
    EXPECT_DOUBLE_EQ(number("H14"), -2.0);
    EXPECT_DOUBLE_EQ(number("I16"), 3.0);
    EXPECT_DOUBLE_EQ(number("H25"), 1199990.0);
    EXPECT_DOUBLE_EQ(number("I25"), 1201000.0);
    EXPECT_DOUBLE_EQ(number("I31"), 18762.5);
    EXPECT_DOUBLE_EQ(number("I44"), 0.1);
    EXPECT_DOUBLE_EQ(number("I48"), 0.2);
    EXPECT_DOUBLE_EQ(number("I56"), 1200000.3);
    EXPECT_DOUBLE_EQ(number("I58"), 299999.8);
    EXPECT_DOUBLE_EQ(number("H62"), 18750.0);
    EXPECT_DOUBLE_EQ(number("I62"), 18750.0);

    QFile pdf(doc["pdf"].toString());
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));

    const QString job = QString::number(doc["print_job"].toInt());
    ASSERT_GT(doc["print_job"].toInt(), 0) << r.Out.toStdString();
    const QString completed = cups.waitForCompletedJob(job);
    EXPECT_TRUE(completed.contains("CertPDF-" + job + " "))
        << completed.toStdString() << cups.log();

    // Without --out and --printer: beside the results file, the paths as text.
    const QString results = Copy(Fixture, dir.filePath(QStringLiteral("results.json")));
    const TRun plain = Certificate({QStringLiteral("certificate"), results});
    ASSERT_EQ(plain.ExitCode, 0) << plain.Err.toStdString();
    const QString base = dir.filePath(Name);
    EXPECT_EQ(plain.Out.toStdString(),
              QStringLiteral("json %1.json\ncertificate %1.xlsx\npdf %1.pdf\ndcc %1.dcc.xml\n")
                  .arg(base)
                  .toStdString());
    EXPECT_EQ(plain.Err, LabNotice);
}

// Refused before anything is written: the results file, the printer and the
// folder are checked first; exit status 1 and the reason on standard error.
TEST_F(CertificateCliPrinting, ABadResultsFilePrinterOrFolderWritesNothing) {

    auto write = [&](const char* name, const QByteArray& text) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    };
    QFile fixture(Fixture);
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    QJsonObject noMeter = QJsonDocument::fromJson(fixture.readAll()).object();
    noMeter.remove(QStringLiteral("meter"));
    const QString malformed = write("malformed.json", "{\"device\": \"ZU16\", ");
    const QString incomplete = write("incomplete.json", QJsonDocument(noMeter).toJson());
    const QString fifo = dir.filePath(QStringLiteral("fifo.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString aFile = write("not-a-folder", "x");
    const QString missing = dir.filePath(QStringLiteral("missing.json"));

    struct Case {
        const char* Name;
        QStringList Args;
        QString Says;
    };
    const Case cases[] = {
        {"no such results file",
         {missing},
         QStringLiteral("Cannot read \"%1\": %2")
             .arg(missing, QString::fromLocal8Bit(std::strerror(ENOENT)))},
        {"not JSON", {malformed}, QStringLiteral("\"%1\" is not JSON").arg(malformed)},
        {"a field missing",
         {incomplete},
         QStringLiteral("\"%1\" is not a calibration results file: \"meter\" is missing")
             .arg(incomplete)},
        {"a FIFO", {fifo}, QStringLiteral("\"%1\" is not a regular file").arg(fifo)},
        {"an unknown printer",
         {Fixture, QStringLiteral("--printer"), QStringLiteral("NoSuchPrinter")},
         QStringLiteral("Printer NoSuchPrinter is not known to CUPS")},
        {"no such folder",
         {Fixture, QStringLiteral("--out"), dir.filePath(QStringLiteral("gone"))},
         QStringLiteral("The folder \"%1\" does not exist").arg(dir.filePath("gone"))},
        {"a file for the folder",
         {Fixture, QStringLiteral("--out"), aFile},
         QStringLiteral("The folder \"%1\" does not exist").arg(aFile)},
    };
    const QStringList before = FilesIn(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QStringList args{QStringLiteral("certificate")};
        args << c.Args;
        if (!args.contains(QStringLiteral("--out")))
            args << QStringLiteral("--out") << out;
        const TRun r = Certificate(args, env);
        EXPECT_EQ(r.ExitCode, 1) << r.Err.toStdString();
        // One line, the reason first (the parser's own words may follow).
        EXPECT_TRUE(r.Err.startsWith(c.Says)) << r.Err.toStdString();
        EXPECT_EQ(r.Err.count(QLatin1Char('\n')), 1) << r.Err.toStdString();
        EXPECT_EQ(r.Out.toStdString(), "");
        EXPECT_EQ(FilesIn(out).join(' ').toStdString(), "");
        EXPECT_EQ(FilesIn(dir.path()), before);
    }
    EXPECT_EQ(cups.completedJobs(), "");

    // A malformed command is a usage error (status 2), as for every command.
    for (const QStringList& args :
         {QStringList{"certificate"}, QStringList{"certificate", Fixture, "--out"},
          QStringList{"certificate", Fixture, "--printers", "CertPDF"},
          QStringList{"certificate", Fixture, Fixture}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const TRun r = Certificate(args, env);
        EXPECT_EQ(r.ExitCode, 2) << r.Err.toStdString();
        EXPECT_TRUE(r.Err.startsWith("pyralo2-cli: certificate")) << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains("usage: ")) << r.Err.toStdString();
    }
    EXPECT_EQ(FilesIn(out).join(' ').toStdString(), "");

    // A folder the user may not write to (root may write anywhere).
    if (::geteuid() != 0) {
        ASSERT_TRUE(QFile::setPermissions(out, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const TRun r = Certificate(
            {QStringLiteral("certificate"), Fixture, QStringLiteral("--out"), out}, env);
        QFile::setPermissions(out, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_TRUE(r.Err.contains(out)) << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains(QString::fromLocal8Bit(std::strerror(EACCES))))
            << r.Err.toStdString();
        EXPECT_EQ(FilesIn(out), QStringList{});
    }
}

// A disk that fills while the PDF is written (here a file-size limit, which
// cuts the write short the same way): the message names the file and the
// system's reason, the results and the workbook are kept, no partial PDF.
TEST(CertificateCli, AFullDiskWhileWritingThePdfNamesTheFileAndTheReason) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    const QString bin = dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(out));
    ASSERT_TRUE(QDir().mkpath(bin));
    // LibreOffice's stand-in makes a 256 KiB PDF without the limit; only the
    // program's own write of it into the folder meets the limit.
    QFile fake(bin + "/soffice");
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\nulimit -f unlimited\nfor a; do d=$b; b=$a; done\n"
               "n=$(basename \"$b\" .xlsx)\n"
               "{ printf '%%PDF-1.4\\n'; head -c 262144 /dev/zero; } > \"$d/$n.pdf\"\n");
    fake.close();
    fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), bin + ":" + env.value(QStringLiteral("PATH")));

    QProcess p;
    p.setProcessEnvironment(env);
    // 128 KiB per file (dash counts blocks of 512 bytes): room for the results,
    // the DCC and the workbook, not for the PDF. The soft limit only, so the
    // stand-in may lift it.
    p.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("ulimit -S -f 256 && exec \"$0\" \"$@\""),
             QStringLiteral(PYRALO_CLI_PATH), QStringLiteral("certificate"), Fixture,
             QStringLiteral("--out"), out});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_EQ(err.toStdString(), (LabNotice + QStringLiteral("Cannot write \"%1/%2.pdf\": %3\n"))
                                     .arg(out, Name, QString::fromLocal8Bit(std::strerror(EFBIG)))
                                     .toStdString());
    EXPECT_EQ(p.readAllStandardOutput().toStdString(),
              QStringLiteral("json %1/%2.json\ncertificate %1/%2.xlsx\ndcc %1/%2.dcc.xml\n")
                  .arg(out, Name)
                  .toStdString());
    EXPECT_EQ(FilesIn(out), (QStringList{Name + ".dcc.xml", Name + ".json", Name + ".xlsx"}));
    // The results kept are complete: they make the certificate once there is room.
    const TRun again =
        Certificate({QStringLiteral("certificate"), out + "/" + Name + ".json"}, env);
    EXPECT_EQ(again.ExitCode, 0) << again.Err.toStdString();
    QFile pdf(out + "/" + Name + ".pdf");
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_EQ(pdf.size(), 262144 + 9);
}

// The same results give the same digital certificate, byte for byte, under a
// German locale in a daylight-saving zone and under C in UTC: numbers and
// dates never take the locale's form.
TEST(CertificateCli, TheDccIsTheSameUnderEveryLocaleAndZone) {
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    // The workbook and PDF are not compared: a stand-in LibreOffice that fails.
    QFile fake(bin + "/soffice");
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\nexit 3\n");
    fake.close();
    fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const struct {
        const char* Folder;
        const char* Locale;
        const char* Zone;
    } runs[] = {{"de", "de_DE.UTF-8", "Europe/Amsterdam"}, {"c", "C", "UTC"}};
    QByteArray made[2];
    for (int i = 0; i < 2; ++i) {
        const QString out = dir.filePath(QString::fromLatin1(runs[i].Folder));
        ASSERT_TRUE(QDir().mkpath(out));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), bin + ":" + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(runs[i].Locale));
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(runs[i].Locale));
        env.insert(QStringLiteral("TZ"), QString::fromLatin1(runs[i].Zone));
        const TRun r = Certificate(
            {QStringLiteral("certificate"), Fixture, QStringLiteral("--out"), out}, env);
        EXPECT_EQ(r.ExitCode, 1) << r.Err.toStdString(); // the PDF failed, as arranged
        QFile dcc(out + "/" + Name + ".dcc.xml");
        ASSERT_TRUE(dcc.open(QIODevice::ReadOnly)) << r.Err.toStdString();
        made[i] = dcc.readAll();
        EXPECT_DCC_VALID(dcc.fileName());
    }
    EXPECT_FALSE(made[0].isEmpty());
    EXPECT_EQ(made[0], made[1]);
}
