// pyralo2-cli's firmware commands as a script would use them: checking images
// without an instrument, and uploads to the simulated instrument.
#include "SimProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pyralo::test;

namespace {

struct CliResult {
    int exitCode;
    QString out;
    QString err;
};

// Runs the program to its end and returns status and both outputs. The variable is taken out of
// the environment so that a value set in the shell running the tests does not reach the program.
CliResult runCli(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("PYRALO_EXTRA_CABLES");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PYRALO_CLI_PATH), args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Text that is not a JSON object gives an empty object, so a comparison with expected fields fails
// instead of crashing.
QJsonObject json(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// The factor 31 is odd, so any 256 bytes in a row are all different, and two blocks of 250 do not
// look alike: the first starts with 0x07, the second with 0x4D (250 * 31 + 7 = 7757, modulo 256).
// Blocks lost or swapped in an upload therefore show.
QByteArray pattern(int n) {
    QByteArray b(n, 0);
    for (int i = 0; i < n; ++i)
        b[i] = static_cast<char>(i * 31 + 7);
    return b;
}

// The commands the simulator received, in order.
QList<int> requestCodes(TSimProcess& sim) {
    // The simulator is stopped before its log is read, so that the log is complete. It cannot
    // serve another command afterwards, which makes this the last step with a given simulator. The
    // tests that call it start the simulator with --log.
    sim.terminate();
    QList<int> codes;
    static const QRegularExpression re(QStringLiteral("request \\d+: code (\\d+),"));
    for (auto it = re.globalMatch(sim.stderrText()); it.hasNext();)
        codes << it.next().captured(1).toInt();
    return codes;
}

// Reads the image from the state file as base64 text. The simulator must have stopped first, as
// the file is written by --save-state; a missing field gives an empty array.
QByteArray receivedImage(const QString& stateFile) {
    QFile f(stateFile);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject fw = QJsonDocument::fromJson(f.readAll()).object().value("Firmware").toObject();
    return QByteArray::fromBase64(fw.value("Received").toString().toLatin1());
}

} // namespace

TEST(CliFirmware, CheckAsJsonNeedsNoInstrument) {
    // "123456789" at 0x10 as S-records, and the same nine bytes as a binary.
    const QString srec = WriteTempFile("check.mot", "S00600004844521B\r\nS10C001031323334353637383906\r\nS9030000FC\r\n");
    const QString bin = WriteTempFile("check.bin", "123456789");
    // Both files hold the same nine bytes and share the CRC 0x4B37, so the addresses do not enter
    // into it. The S-record covers 0x10 to 0x18, that is 16 to 24, and its start address is
    // expected as 16 although its S9 record carries 0. The binary counts from 0.
    struct Case {
        QString file;
        QJsonObject expected;
    } cases[] = {
        {srec, {{"format", "s-record"}, {"first_address", 16}, {"last_address", 24}, {"start_address", 16},
                {"total_length", 9}, {"blocks", 1}, {"crc", 0x4B37}}},
        {bin, {{"format", "binary"}, {"first_address", 0}, {"last_address", 8}, {"start_address", 16384},
               {"total_length", 9}, {"blocks", 1}, {"crc", 0x4B37}}},
    };
    for (const Case& c : cases) {
        // The port does not exist: a check that tried to open it would fail here.
        const auto r = runCli({"--port", "/nonexistent/port", "firmware", "check", c.file, "--json"});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // Whole objects are compared, so an added or renamed field fails the test as well as a
        // wrong value.
        EXPECT_EQ(json(r.out), c.expected) << r.out.toStdString();
    }
    const auto text = runCli({"firmware", "check", srec});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.contains("s-record")) << text.out.toStdString();
}

TEST(CliFirmware, InvalidImageIsRefusedWithItsReason) {
    // The checksum is one too high. Count 0x13 plus the data 0x00 to 0x0F (sum 0x78) is 0x8B,
    // whose complement is 0x74, while the record ends in 75.
    const QString bad = WriteTempFile("bad.s19", "S1130000000102030405060708090A0B0C0D0E0F75\nS9030000FC\n");
    const auto r = runCli({"firmware", "check", bad, "--json"});
    EXPECT_EQ(r.exitCode, 1);
    // A refusal leaves standard output empty even with --json, so a script finds no half report
    // there.
    EXPECT_TRUE(r.out.isEmpty());
    const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r.err.toStdString();
    EXPECT_EQ(lines[0], "Not a valid firmware image.");
    EXPECT_TRUE(lines[1].contains("line 1") && lines[1].contains("checksum")) << lines[1].toStdString();

    // Uploading it sends nothing at all.
    TSimProcess sim({"--log"});
    // With --yes given and a simulator that answers, the image is the one thing left to refuse.
    // The empty request list below shows that the file is checked before anything is sent.
    const auto u = runCli({"--port", sim.devicePath(), "firmware", "upload", bad, "--yes"});
    EXPECT_EQ(u.exitCode, 1);
    EXPECT_TRUE(u.err.startsWith("Not a valid firmware image.\n")) << u.err.toStdString();
    EXPECT_TRUE(requestCodes(sim).isEmpty());
}

TEST(CliFirmware, UploadWithoutYesIsAUsageError) {
    TSimProcess sim({"--log"});
    // Ten arbitrary bytes pass as a binary image, so the refusal comes from the missing --yes. It
    // is status 2, a usage error, unlike the 1 of a bad image.
    const auto r = runCli({"--port", sim.devicePath(), "firmware", "upload", WriteTempFile("y.bin", pattern(10))});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("--yes")) << r.err.toStdString();
    EXPECT_TRUE(requestCodes(sim).isEmpty());
}

TEST(CliFirmware, UploadCompletes) {
    const QByteArray image = pattern(1000);
    // Firmware 1.2 that takes the image over as 1.3.
    const QString state = WriteTempFile(
        "cli-upload-state.json",
        R"({"Factory": {"FirmwareVersion": 12}, "Firmware": {"BumpVersionOnComplete": true}})");
    // The same file is read as the starting state and written over when the simulator stops.
    TSimProcess sim({"--log", "--state", state, "--save-state", state});
    const auto r = runCli({"--port", sim.devicePath(), "firmware", "upload", WriteTempFile("ok.bin", image), "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Progress goes to standard error and the result to standard output, where the exact text is
    // compared below.
    EXPECT_TRUE(r.err.startsWith("Uploading 1000 bytes.\n")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("100 % (1000 of 1000 bytes)")) << r.err.toStdString();
    // The version is read again afterwards (request 5, the factory settings).
    EXPECT_EQ(r.out.toStdString(), "The firmware upload is complete: 1000 bytes were transferred.\n"
                                   "The PYRALO now reports firmware version 1.3.\n");
    // 1000 bytes in blocks of 250 make four requests 71, after one 70 that opens the upload. This
    // line must stay before the next one: it stops the simulator, and the image is in the state
    // file only after that.
    EXPECT_EQ(requestCodes(sim), (QList<int>{70, 71, 71, 71, 71, 5}));
    EXPECT_EQ(receivedImage(state), image);
}

TEST(CliFirmware, RefusalAndSilenceExitWith1AndTheirMessage) {
    // 600 bytes make three blocks of 250, 250 and 100, so there is still a block unsent when the
    // second one goes unanswered.
    const QString file = WriteTempFile("fail.bin", pattern(600));
    {
        TSimProcess sim({"--state", WriteTempFile("cli-registering.json", R"({"Registering": true})")});
        const auto r = runCli({"--port", sim.devicePath(), "firmware", "upload", file, "--yes"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "The PYRALO is in a registration and cannot be updated at the moment.\n");
    }
    {
        // The first block is answered and the second is not, so 250 of 600 bytes count as
        // transferred.
        TSimProcess sim({"--firmware-silent-at", "2", "--log"});
        const auto r = runCli({"--port", sim.devicePath(), "firmware", "upload", file, "--yes"});
        EXPECT_EQ(r.exitCode, 1);
        const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
        // Progress lines may come before the message, so the last two lines are the ones compared.
        // The size is asserted first because the index size() - 2 needs it.
        ASSERT_GE(lines.size(), 2) << r.err.toStdString();
        EXPECT_EQ(lines[lines.size() - 2], "Device did not respond to firmware datablock.");
        EXPECT_TRUE(lines.last().contains("250 of 600 bytes")) << lines.last().toStdString();
        // The unanswered block appears once: it is not sent again, and no further request follows
        // it.
        EXPECT_EQ(requestCodes(sim), (QList<int>{70, 71, 71}));
    }
}

TEST(CliFirmware, InterruptCancelsAndTellsTheInstrument) {
    // Each signal gets its own simulator and its own run, since reading the log ends the
    // simulator.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        // Slow replies leave time to interrupt between blocks.
        TSimProcess sim({"--log", "--delay-ms", "150"});
        QProcess p;
        p.start(QStringLiteral(PYRALO_CLI_PATH), {"--port", sim.devicePath(), "firmware", "upload",
                                                  WriteTempFile("int.bin", pattern(5000)), "--yes"});
        // waitForReadyRead() watches the current read channel, which is standard output by
        // default. The progress text comes on standard error, so without this the loop below would
        // not wake up for it.
        p.setReadChannel(QProcess::StandardError);
        QString err;
        // The signal is held back until the upload has announced itself. The loop also ends if
        // nothing arrives for 10 seconds or the program stops, and the ASSERT then reports what
        // was read.
        while (!err.contains("Uploading") && p.waitForReadyRead(10000))
            err += QString::fromUtf8(p.readAllStandardError());
        ASSERT_TRUE(err.contains("Uploading")) << err.toStdString();
        ::kill(static_cast<pid_t>(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(20000));
        err += QString::fromUtf8(p.readAllStandardError());
        // A process killed by the signal itself would be reported as CrashExit. NormalExit means
        // the program caught the signal and ended by its own exit.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.contains("cancelled")) << err.toStdString();
        const QList<int> codes = requestCodes(sim);
        // At least three requests: 70 at the beginning, 72 at the end, and something between them,
        // so the cancelling falls within the transfer.
        ASSERT_GE(codes.size(), 3);
        EXPECT_EQ(codes.first(), 70);
        EXPECT_EQ(codes.last(), 72);
        // 5000 bytes are 20 blocks of 250; a count of 20 would mean that the whole image had been
        // sent.
        EXPECT_LT(codes.count(71), 20) << "stopped before the last block";
    }
}

// ---------------------------------------------------------------------------
// One report, whichever program prints it: the entry program answers `firmware
// check` itself, pyralo2-cli-full (which it starts for everything else) has the
// command too.

TEST(CliFirmware, CheckPrintsTheSameExactReportThroughEitherProgram) {
    // "123456789" at 0x10: CRC-16/MODBUS of the check string is 4B37.
    const QString srec = WriteTempFile("exact.mot", "S10C001031323334353637383906\r\nS9030000FC\r\n");
    // The full program is looked for in the folder of the entry program, as both lie together in a
    // build tree.
    const QString full = QFileInfo(QStringLiteral(PYRALO_CLI_PATH)).dir().filePath("pyralo2-cli-full");
    const QString text = "Format:          s-record\n"
                         "First address:   0x000010\n"
                         "Last address:    0x000018\n"
                         "Start address:   0x000010\n"
                         "Total length:    9 bytes\n"
                         "Blocks:          1 of 250 bytes\n"
                         "CRC:             4B37\n";
    // The fields stand in alphabetical order and the CRC is decimal: 19255 is the 4B37 of the text
    // report.
    const QString json = "{\"blocks\":1,\"crc\":19255,\"first_address\":16,\"format\":\"s-record\","
                         "\"last_address\":24,"
                         "\"start_address\":16,\"total_length\":9}\n";
    for (const QString& program : {QStringLiteral(PYRALO_CLI_PATH), full}) {
        QProcess p;
        p.start(program, {"firmware", "check", srec});
        ASSERT_TRUE(p.waitForFinished(30000)) << program.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << program.toStdString();
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), text) << program.toStdString();
        p.start(program, {"firmware", "check", "--json", srec});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), json) << program.toStdString();
        // A missing file: the same message and status from both.
        p.start(program, {"firmware", "check", srec + ".missing"});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
        // The comparison stops at the colon; the reason that follows is left open.
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).startsWith("Unable to open " + srec + ".missing: "))
            << program.toStdString();
    }
}

TEST(CliFirmware, CheckReadsAPipeAndRefusesAFolder) {
    QProcess p;
    p.start(QStringLiteral(PYRALO_CLI_PATH), {"firmware", "check", "/dev/stdin", "--json"});
    // The process must be running before the test writes to its input.
    ASSERT_TRUE(p.waitForStarted());
    // Written in two pieces: the program must read to the end, not one read's worth.
    p.write("S10C0010313233");
    // Pushes the first piece into the pipe before the second is written. It ends in the middle of
    // the data record, after "123", so a program content with one short read would see a broken
    // record.
    p.waitForBytesWritten();
    p.write("34353637383906\nS9030000FC\n");
    // Closing the input gives the program its end of file; without it the check would go on
    // waiting for more.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(json(QString::fromUtf8(p.readAllStandardOutput())),
              (QJsonObject{{"format", "s-record"}, {"first_address", 16}, {"last_address", 24}, {"start_address", 16},
                           {"total_length", 9}, {"blocks", 1}, {"crc", 0x4B37}}));

    QTemporaryDir dir;
    // Opening a folder can succeed where reading it fails, so the message expected is "Unable to
    // read", not the "Unable to open" of a missing file.
    const auto r = runCli({"firmware", "check", dir.path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith("Unable to read " + dir.path() + ": ")) << r.err.toStdString();
}

TEST(CliFirmware, AFileThatNeverEndsIsRefusedNotReadIntoMemory) {
    // A pipe from /dev/zero is a binary "image" without end: refused once it
    // passes 64 MiB.
    QProcess zeros;
    QProcess cli;
    // The connection has to be made before either process starts.
    zeros.setStandardOutputProcess(&cli);
    zeros.start(QStringLiteral("cat"), {"/dev/zero"});
    cli.start(QStringLiteral(PYRALO_CLI_PATH), {"firmware", "check", "/dev/stdin"});
    ASSERT_TRUE(cli.waitForFinished(60000));
    // cat may already have ended when its reader went away; otherwise it is stopped here. Waiting
    // for it keeps a running process from being destroyed with its QProcess object.
    zeros.kill();
    zeros.waitForFinished();
    EXPECT_EQ(cli.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(cli.readAllStandardError()).trimmed(),
              "Unable to read /dev/stdin: more than 64 MiB, far larger than any firmware image");
    EXPECT_TRUE(cli.readAllStandardOutput().isEmpty());
}

// Only a regular file or a pipe a program writes to is read. Anything else is
// refused at once: a named pipe without a writer would hold the open for ever,
// a device like /dev/zero never ends. Through both programs, each under a
// time limit far beyond what a prompt answer takes.
TEST(CliFirmware, CheckRefusesWhatIsNeitherAFileNorAPipeWithAWriter) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fw.s19");
    // Creates the named pipe with nobody at the other end, the state the first case needs.
    // encodeName() turns the path into the bytes the system call takes.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QTemporaryDir folder;
    struct Case {
        QString file;
        QString error;
    } cases[] = {
        {fifo, "Unable to read " + fifo + ": a pipe with no program writing to it"},
        {"/dev/zero", "Unable to read /dev/zero: not a regular file or a pipe"},
        {"/dev/null", "Unable to read /dev/null: not a regular file or a pipe"},
        {folder.path(), "Unable to read " + folder.path() + ": Is a directory"},
    };
    const QString full =
        QFileInfo(QStringLiteral(PYRALO_CLI_PATH)).dir().filePath("pyralo2-cli-full");
    for (const QString& program : {QStringLiteral(PYRALO_CLI_PATH), full}) {
        for (const Case& c : cases) {
            SCOPED_TRACE((program + " " + c.file).toStdString());
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // "Is a directory" is the system's own text and is compared word for word, so the
            // language is fixed to C.
            env.insert("LC_ALL", "C");
            p.setProcessEnvironment(env);
            p.start(program, {"firmware", "check", c.file});
            // The result is stored rather than asserted at once: ASSERT leaves the test
            // immediately, and a hanging program has to be killed first.
            const bool finished = p.waitForFinished(20000);
            if (!finished) {
                p.kill();
                p.waitForFinished();
            }
            ASSERT_TRUE(finished) << "still waiting after 20 s";
            EXPECT_EQ(p.exitCode(), 1);
            EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()).trimmed(), c.error);
            EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
        }
    }

    // The same named pipe with a writer (here the test holds it open) is read
    // to its end.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_CLOEXEC);
    // Opening for reading and writing does not wait for a reader, where opening for writing alone
    // would block. O_CLOEXEC keeps the started program from inheriting the descriptor; otherwise
    // it would hold a writing end itself, and the close below would not end the pipe.
    ASSERT_GE(writer, 0);
    const QByteArray image = "S10C001031323334353637383906\nS9030000FC\n";
    // The 40 bytes fit into the pipe's buffer, so the write returns although no program is reading
    // yet.
    ASSERT_EQ(::write(writer, image.constData(), static_cast<size_t>(image.size())), image.size());
    QProcess p;
    p.start(QStringLiteral(PYRALO_CLI_PATH), {"firmware", "check", fifo, "--json"});
    // Once it has taken the bytes, closing the writer ends the pipe.
    int waiting = image.size();
    // FIONREAD tells how many bytes are still unread. Closing earlier, before the program has
    // opened the pipe, would discard them and leave a pipe without a writer. The loop allows 2000
    // rounds of 10 ms, about 20 seconds.
    for (int i = 0; i < 2000 && waiting > 0; ++i) {
        p.waitForFinished(10);
        ASSERT_EQ(::ioctl(writer, FIONREAD, &waiting), 0);
    }
    ::close(writer);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(json(QString::fromUtf8(p.readAllStandardOutput())),
              (QJsonObject{{"format", "s-record"},
                           {"first_address", 16},
                           {"last_address", 24},
                           {"start_address", 16},
                           {"total_length", 9},
                           {"blocks", 1},
                           {"crc", 0x4B37}}));
}

// Files named as S-records that are not S-records, or not whole: refused with
// why, the same from either program, and an upload of one sends nothing.
TEST(CliFirmware, FilesThatAreNotWhatTheirNameSaysAreRefused) {
    // Three data records: 16 bytes at 0, "123456789" at 0x10, AA at 0x100; the
    // S5 count says 3.
    const QByteArray header = "S00600004844521B\n";
    const QByteArray records = "S1130000000102030405060708090A0B0C0D0E0F74\n"
                               "S10C001031323334353637383906\n"
                               "S1040100AA50\n";
    const QByteArray count = "S5030003F9\n";
    const QByteArray end = "S9030000FC\n";
    const QByteArray good = header + records + count + end;
    // Starts with the byte order mark FF FE and puts a zero byte after each character, which is
    // little-endian UTF-16 of the good file.
    QByteArray utf16 = "\xFF\xFE";
    for (const char c : good)
        utf16 += QByteArray(1, c) + QByteArray(1, '\0');
    struct Case {
        const char* name;
        QByteArray content;
        QString reason;
    } cases[] = {
        {"comment.s19", "# PYRALO firmware 2.4\n" + good,
         "line 1 is not an S-record: it starts with '#'"},
        {"nul.srec", QByteArray(1, '\0') + good,
         "line 1 is not an S-record: it starts with byte 0x00"},
        {"utf16.s19", utf16,
         "line 1 is not an S-record: the file is UTF-16 text, S-records are ASCII"},
        {"intel.hex", ":0400000001020304F2\n:00000001FF\n",
         "line 1 is not an S-record: it starts with ':' (an Intel HEX record)"},
        {"binary.s19", pattern(600), "line 1 is not an S-record: it starts with byte 0x07"},
        {"noend.s19", header + records + count, "no end record"},
        {"ctrlz.mot",
         header + "S1130000000102030405060708090A0B0C0D0E0F74\n\x1AS10C001031323334353637383906\n" +
             "S1040100AA50\n" + count + end,
         "line 3 holds an end-of-file character (Ctrl-Z) before the end of the file"},
        {"count.s19", header + records + "S5030002FA\n" + end,
         "line 5: record count 2 does not match 3 data records"},
    };
    const QString full =
        QFileInfo(QStringLiteral(PYRALO_CLI_PATH)).dir().filePath("pyralo2-cli-full");
    // One simulator serves all the cases, so its log is read once, after the loop; reading it
    // earlier would stop it.
    TSimProcess sim({"--log"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = WriteTempFile(QString::fromLatin1(c.name), c.content);
        for (const QString& program : {QStringLiteral(PYRALO_CLI_PATH), full}) {
            QProcess p;
            p.start(program, {"firmware", "check", file});
            ASSERT_TRUE(p.waitForFinished(30000));
            EXPECT_EQ(p.exitCode(), 1) << program.toStdString();
            // The whole of standard error is compared, so a further line of output from either
            // program fails the case.
            EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()),
                      "Not a valid firmware image.\n" + c.reason + "\n")
                << program.toStdString();
            EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
        }
        const auto u = runCli({"--port", sim.devicePath(), "firmware", "upload", file, "--yes"});
        EXPECT_EQ(u.exitCode, 1);
        EXPECT_EQ(u.err, "Not a valid firmware image.\n" + c.reason + "\n");
    }
    EXPECT_TRUE(requestCodes(sim).isEmpty()) << "a refused file reached the instrument";

    // The good file passes, and uploads.
    const QString file = WriteTempFile("good.s19", good);
    EXPECT_EQ(runCli({"firmware", "check", file}).exitCode, 0);
    // A second simulator is needed because reading the log has stopped the first.
    TSimProcess accepting({"--log"});
    const auto u = runCli({"--port", accepting.devicePath(), "firmware", "upload", file, "--yes"});
    EXPECT_EQ(u.exitCode, 0) << u.err.toStdString();
    // Two blocks, though the records hold just 26 bytes: from 0x000 to 0x100 the image spans 257
    // bytes, more than one block of 250.
    EXPECT_EQ(requestCodes(accepting), (QList<int>{70, 71, 71, 5}));
}

TEST(CliFirmware, EntryStartsOnlyTheFullProgramInItsOwnFolder) {
    // The entry program copied alone into a folder, and a program of the full
    // one's name first on the search path: other commands must not run it.
    QTemporaryDir lonely;
    QTemporaryDir decoy;
    const QString entry = lonely.filePath("pyralo2-cli");
    // QFile::copy() takes the permissions along, so the copy can be run.
    ASSERT_TRUE(QFile::copy(QStringLiteral(PYRALO_CLI_PATH), entry));
    const QString fake = decoy.filePath("pyralo2-cli-full");
    {
        QFile f(fake);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho decoy ran\n");
    }
    // A newly written file is not executable. Without this bit the decoy could not run at all, and
    // the test would pass even if the search path were used.
    QFile::setPermissions(fake, QFile::permissions(fake) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The decoy's folder goes in front and the rest of the path is kept, so a lookup by name would
    // find the decoy first.
    env.insert("PATH", decoy.path() + ":" + env.value("PATH"));
    p.setProcessEnvironment(env);
    // compare is never answered by the entry itself (identity and clock may be).
    p.start(entry, {"compare"});
    ASSERT_TRUE(p.waitForFinished(30000));
    // The entry reports the failure itself: status 1, its message on standard error, and nothing
    // from the decoy on standard output.
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_FALSE(p.readAllStandardOutput().contains("decoy"));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // It names where it looked: beside itself, then the installation's library folder.
    EXPECT_TRUE(err.contains("neither " + lonely.filePath("pyralo2-cli-full") + " nor "))
        << err.toStdString();
    EXPECT_TRUE(err.contains("/lib/pyralo2/pyralo2-cli-full exists")) << err.toStdString();

    // The check needs nothing beside it.
    p.start(entry, {"firmware", "check",
                    WriteTempFile("alone.mot", "S10C001031323334353637383906\nS9030000FC\n")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().contains("CRC:             4B37"));
}

// Installed, the entry lies in bin and the full program in lib/pyralo2 (the
// Debian package's layout); in a build tree both lie in one folder, and the
// one beside the entry is taken first.
TEST(CliFirmware, EntryFindsTheFullProgramBesideItElseInTheLibraryFolder) {
    // Writes a script that prints a given word and then its arguments, so the output tells which
    // program ran and what it was passed. An ASSERT in here leaves the lambda, not the test.
    const auto fake = [](const QString& path, const char* says) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("#!/bin/sh\necho ") + says + " \"$@\"\n");
        // The file is closed before it is run, so that its content is written out and it is no
        // longer open for writing, which Linux refuses to execute.
        f.close();
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner |
                                        QFileDevice::ExeUser);
    };
    QTemporaryDir prefix;
    const QString entry = prefix.filePath("bin/pyralo2-cli");
    // QFile::copy() does not create folders, so bin has to exist before the copy.
    ASSERT_TRUE(QDir().mkpath(prefix.filePath("bin")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PYRALO_CLI_PATH), entry));
    fake(prefix.filePath("lib/pyralo2/pyralo2-cli-full"), "installed");

    QProcess p;
    // compare is never answered by the entry itself (identity and clock may be).
    p.start(entry, {"--json", "compare"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The arguments arrive complete and in their order, with the leading --json included, and the
    // script's output comes through unchanged.
    EXPECT_EQ(p.readAllStandardOutput(), "installed --json compare\n");

    // The script in the library folder stays in place, so both places now hold a program and the
    // result shows which one is preferred.
    fake(prefix.filePath("bin/pyralo2-cli-full"), "beside");
    p.start(entry, {"compare"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.readAllStandardOutput(), "beside compare\n");
}
