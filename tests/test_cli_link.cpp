// The link commands (identity, clock, calibration) through pyralo2-cli, which
// hands them to the small pyralo2-cli-link, answer byte for byte as
// pyralo2-cli-full answers them: results, errors, usage texts and exit status.
#include "SimProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace pyralo::test;

namespace {

struct Answer {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

QString besideEntry(const char* name) {
    return QFileInfo(QStringLiteral(PYRALO_CLI_PATH)).dir().filePath(QLatin1String(name));
}

Answer run(const QString& program, const QStringList& args, const QProcessEnvironment& extra = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("PYRALO_EXTRA_CABLES");
    env.remove("PYRALO_TEST_SERVICE_FILE");
    for (const QString& name : extra.keys())
        env.insert(name, extra.value(name));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " still running after 20 s";
    }
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

void expectSameAnswer(const QStringList& args, const QProcessEnvironment& env = {}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const Answer entry = run(QStringLiteral(PYRALO_CLI_PATH), args, env);
    const Answer full = run(besideEntry("pyralo2-cli-full"), args, env);
    EXPECT_EQ(entry.exitCode, full.exitCode);
    EXPECT_EQ(entry.out, full.out);
    EXPECT_EQ(entry.err, full.err);
}

} // namespace

TEST(CliLink, AnswersAsTheFullProgramDoes) {
    TSimProcess sim;
    const QString port = sim.devicePath();
    QTemporaryDir dir;
    QFile six(dir.filePath("six.json"));
    ASSERT_TRUE(six.open(QIODevice::WriteOnly));
    six.write(R"({"Calibrations": [{"Offset": 0, "Span": 1}]})");
    six.close();
    const std::vector<QStringList> cases = {
        // Results, as text and as JSON.
        {"--port", port, "identity"},
        {"--json", "--port", port, "identity"},
        {"--port=" + port, "--json", "identity"},
        {"--port", port, "calibration", "get"},
        {"--port", port, "--json", "calibration", "get"},
        {"--port", port, "--json", "clock", "set", "2030-01-02T03:04:05"},
        {"--port", port, "clock", "set", "2031-12-31T23:59:59"},
        {"--port", port, "memory"},
        {"--port", port, "--json", "memory"},
        // Usage errors: the message and the whole usage text, status 2.
        {"--port", port, "identity", "--json"},
        {"--port", port, "identity", "extra"},
        {"--port", port, "clock"},
        {"--port", port, "clock", "get", "now"},
        {"--port", port, "clock", "set", "yesterday"},
        {"--port", port, "clock", "set", "1899-12-30T00:00:00"},
        {"--port", port, "calibration"},
        {"--port", port, "calibration", "put"},
        {"--port", port, "memory", "used"},
        {"--port", port, "calibration", "store", ""},
        {"--port", port, "calibration", "store"},
        {"--port", "identity"},
        {"--json", "--bogus", "identity"},
        // Refused for the service level before anything is sent.
        {"--port", port, "calibration", "defaults"},
        {"--port", port, "calibration", "store", six.fileName()},
        // No port, no cable.
        {"--port", "/dev/pyralo-no-such-port", "identity"},
        {"--port", "/dev/pyralo-no-such-port", "--json", "clock", "get"},
        {"identity"},
        {"calibration", "get"},
    };
    for (const QStringList& args : cases)
        expectSameAnswer(args);

    // The cable found by itself, the same for both.
    QProcessEnvironment cable;
    cable.insert("PYRALO_EXTRA_CABLES", port);
    expectSameAnswer({"--json", "identity"}, cable);
}

TEST(CliLink, InstrumentFailureIsTheSameMessage) {
    // The simulator drops its first reply: each program gets a fresh one.
    TSimProcess forEntry({"--drop-reply", "1"});
    TSimProcess forFull({"--drop-reply", "1"});
    const Answer entry =
        run(QStringLiteral(PYRALO_CLI_PATH), {"--port", forEntry.devicePath(), "identity"});
    const Answer full =
        run(besideEntry("pyralo2-cli-full"), {"--port", forFull.devicePath(), "identity"});
    EXPECT_EQ(entry.exitCode, 1);
    EXPECT_EQ(entry.exitCode, full.exitCode);
    EXPECT_EQ(entry.out, full.out);
    EXPECT_EQ(entry.err, full.err);
}

// The point of the small program: a link command loads none of the libraries
// of the windows, printing, certificates or the calibration station (the full
// program loads the network, CUPS, libzip, pugixml and hidapi). The dynamic
// loader names every library it opens.
TEST(CliLink, LinkCommandsLoadNoWindowOrPrintingLibraries) {
    TSimProcess sim;
    QProcessEnvironment env;
    env.insert("LD_DEBUG", "files");
    const Answer a =
        run(QStringLiteral(PYRALO_CLI_PATH), {"--port", sim.devicePath(), "identity"}, env);
    ASSERT_EQ(a.exitCode, 0) << a.err.toStdString();
    EXPECT_TRUE(a.err.contains("libQt6SerialPort"));
    for (const char* library : {"libQt6Gui", "libQt6Widgets", "libQt6PrintSupport", "libQt6Network",
                                "libcups", "libzip", "libpugixml", "libhidapi"})
        EXPECT_FALSE(a.err.contains(library)) << library;
}

// Without the link program beside it (a copy of the programs, an older
// installation) the entry hands the link commands to the full program.
TEST(CliLink, WithoutTheLinkProgramTheFullOneAnswers) {
    TSimProcess sim;
    QTemporaryDir folder;
    ASSERT_TRUE(QFile::copy(QStringLiteral(PYRALO_CLI_PATH), folder.filePath("pyralo2-cli")));
    ASSERT_TRUE(QFile::link(besideEntry("pyralo2-cli-full"), folder.filePath("pyralo2-cli-full")));
    const Answer alone =
        run(folder.filePath("pyralo2-cli"), {"--port", sim.devicePath(), "--json", "identity"});
    const Answer usual =
        run(QStringLiteral(PYRALO_CLI_PATH), {"--port", sim.devicePath(), "--json", "identity"});
    EXPECT_EQ(alone.exitCode, 0) << alone.err.toStdString();
    EXPECT_EQ(alone.out, usual.out);
    EXPECT_EQ(alone.err, usual.err);
}
