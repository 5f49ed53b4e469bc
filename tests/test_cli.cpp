// pyralo2-cli as a script would use it, against the simulated instrument.
#include "ServiceFile.h"
#include "SimProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <clocale>
#include <locale.h>
#include <optional>
#include <utility>
#include <vector>

using namespace pyralo::test;

namespace {

// What one run of the program left behind, with both streams decoded as UTF-8. The tests below
// keep three exit codes apart: 0 when the command worked, 1 when it was refused or failed, 2 when
// the command line itself was wrong.
struct CliResult {
    int exitCode;
    QString out;
    QString err;
};

// Zone and locale of a run; an empty value removes the variable.
using EnvOverrides = std::vector<std::pair<const char*, const char*>>;

// serviceFile: run the test build of the program, with its service level from
// that file instead of the administrator's.
CliResult runCli(const QStringList& args, const QString& extraCables = QString(),
                 const EnvOverrides& overrides = {}, const QString& serviceFile = QString()) {
    // The child gets a copy of this process's environment with changes made only to the copy, so
    // one run's settings can't reach the next run or the test itself.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both variables are cleared first, so a value set in the shell that started the tests has no
    // effect. They come back only when the caller passes one.
    env.remove("PYRALO_EXTRA_CABLES");
    env.remove("PYRALO_TEST_SERVICE_FILE");
    if (!serviceFile.isEmpty())
        UseServiceFile(env, serviceFile);
    if (!extraCables.isEmpty())
        env.insert("PYRALO_EXTRA_CABLES", extraCables);
    // Applied last, so an override wins over everything above.
    // TheProgramReadsOnlyTheAdministratorsFile depends on this order: it passes
    // PYRALO_TEST_SERVICE_FILE here, after the removal above, to the normal program.
    for (const auto& [name, value] : overrides) {
        // Tests the first character of the value: {"LC_ALL", ""} takes LC_ALL out of the
        // environment instead of setting it to an empty string.
        if (*value)
            env.insert(QLatin1String(name), QLatin1String(value));
        else
            env.remove(QLatin1String(name));
    }
    p.setProcessEnvironment(env);
    // The service file decides which program runs, so a test that passes none exercises the normal
    // build. The arguments go over as a list without a shell, so an operator of two blanks arrives
    // as one argument.
    p.start(serviceFile.isEmpty() ? QStringLiteral(PYRALO_CLI_PATH)
                                  : QStringLiteral(PYRALO_CLI_TEST_SERVICE_PATH),
            args);
    p.waitForFinished(20000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Text that is not a JSON object gives an empty object, whose keys read as 0, false or an empty
// string. A test for which such a default would be a valid answer has to check the key's type or
// presence first.
QJsonObject json(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// A file that cannot be opened reads as empty, just like an empty file. Two missing files would
// therefore compare equal, so check for content before relying on a comparison.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An independent reader (or comparer) from tests/tools; its standard output.
QByteArray runTool(const char* script, const QStringList& args, int* exitCode = nullptr) {
    // Starts the script with the system's Python, given by its full path, and waits up to two
    // minutes for it.
    QProcess p;
    p.start("/usr/bin/python3", QStringList{QStringLiteral(PYRALO_TEST_TOOLS "/") + script} + args);
    p.waitForFinished(120000);
    // With exitCode the status is a result for the caller to judge, as with compare_xlsx.py, where
    // non-zero means the files differ. Without it a non-zero status fails the running test, and
    // the tool's standard error is shown.
    if (exitCode)
        *exitCode = p.exitCode();
    else if (p.exitCode() != 0)
        ADD_FAILURE() << script << " failed: " << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

bool localeInstalled(const char* name) {
    // newlocale only tries to build the locale and returns null when it is not installed. Unlike
    // setlocale it leaves this process's own locale alone. A locale it did build has to be freed.
    const locale_t l = newlocale(LC_ALL_MASK, name, nullptr);
    if (l)
        freelocale(l);
    return l != nullptr;
}

// A registration that starts in the hour Amsterdam and New York skip in spring,
// one that runs through the hour Amsterdam repeats in autumn, and an ordinary one.
const QByteArray DaylightSavingDays = R"({
  "Factory": {"SerialNumber": "PY-0012345"},
  "Calibration": {"CalibrationDate": "2024-03-15"},
  "RegistrationMemory": {
    "RecordsPerItem": 10,
    "Registrations": [
      {"Start": "2024-03-31T02:30:00", "Interval": 600, "SensorMask": 65, "Steps": 12, "Shape": "sine"},
      {"Start": "2024-10-27T01:50:00", "Interval": 600, "SensorMask": 32, "Steps": 12, "Shape": "ramp"},
      {"Start": "2024-06-01T12:00:00", "Interval": 60, "SensorMask": 129, "Steps": 5, "Shape": "ramp"}
    ]
  }
})";

} // namespace

TEST(Cli, IdentityAsJson) {
    TSimProcess sim;
    const auto r = runCli({"--port", sim.devicePath(), "--json", "identity"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = json(r.out);
    for (const char* key : {"SerialNumber", "DeviceName", "HardwareVersion", "FirmwareVersion", "CalibrationDate"})
        EXPECT_TRUE(o.contains(QLatin1String(key))) << key;
    // JSON numbers are doubles in Qt, so this checks that the version is a number and not a quoted
    // string.
    EXPECT_TRUE(o["FirmwareVersion"].isDouble());
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2}$").match(o["CalibrationDate"].toString()).hasMatch());
}

TEST(Cli, ClockSetThenGet) {
    TSimProcess sim;
    auto r = runCli({"--port", sim.devicePath(), "clock", "set", "2030-01-02T03:04:05"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = runCli({"--port", sim.devicePath(), "clock", "get"});
    ASSERT_EQ(r.exitCode, 0);
    // The last digit of the seconds is left open because the clock may move on between the two
    // runs: 03:04:05 up to 03:04:09 is accepted.
    EXPECT_TRUE(r.out.startsWith("2030-01-02T03:04:0")) << r.out.toStdString();
    // The prefix above says nothing about what follows it; this pattern holds the output to one
    // time stamp, without a zone, and its newline.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\n$").match(r.out).hasMatch());
}

TEST(Cli, CalibrationAsJsonHasSevenGains) {
    TSimProcess sim;
    const auto r = runCli({"--port", sim.devicePath(), "--json", "calibration", "get"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = json(r.out);
    EXPECT_TRUE(o["RecordVersion"].isDouble());
    const QJsonArray gains = o["Calibrations"].toArray();
    ASSERT_EQ(gains.size(), 7);
    EXPECT_TRUE(gains[0].toObject().contains("Offset"));
    EXPECT_TRUE(gains[0].toObject().contains("Span"));
}

// The correction buttons of the CALIBRATION page from the command line: store
// edited factors, store the defaults, never a span of 0.
TEST(Cli, CalibrationStoreAndDefaults) {
    // One simulated instrument serves the whole test and keeps its factors between runs of the
    // program, so each step below starts from what the previous one stored.
    TSimProcess sim;
    QTemporaryDir dir;
    // Writes a file into the temporary folder and returns its path. The QFile is destroyed on
    // return, which flushes and closes it, so the program started next reads the complete text.
    const auto write = [&](const char* name, const QByteArray& text) {
        QFile f(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    // Reads the factors back through a separate run of the program and returns the whole object,
    // because the calibration date in it is checked as well.
    const auto gains = [&] {
        const auto r = runCli({"--port", sim.devicePath(), "--json", "calibration", "get"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return json(r.out);
    };
    const QString before = gains()["CalibrationDate"].toString();
    // Level 1 is enough for storing. The reads in gains() run without a service file, since they
    // need no level.
    const QString calibrationLevel = WriteServiceFile(dir.path(), 1);

    // Every gain gets its own span, so factors stored in the wrong place would show. The offsets
    // include a negative one and 2147483647, the largest 32-bit signed value, to catch a lost sign
    // or a narrowed number.
    const QString edited = write("edited.json", R"({"Calibrations": [
        {"Offset": 100, "Span": 8300000}, {"Offset": -1, "Span": 8300001}, {"Offset": 102, "Span": 8300002},
        {"Offset": 103, "Span": 8300003}, {"Offset": 104, "Span": 8300004}, {"Offset": 105, "Span": 8300005},
        {"Offset": 2147483647, "Span": 8300006}]})");
    auto r = runCli({"--port", sim.devicePath(), "calibration", "store", edited}, {}, {},
                    calibrationLevel);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QJsonObject now = gains();
    EXPECT_EQ(now["Calibrations"].toArray()[1].toObject()["Offset"].toInt(), -1);
    EXPECT_EQ(now["Calibrations"].toArray()[6].toObject()["Offset"].toDouble(), 2147483647.0);
    EXPECT_EQ(now["Calibrations"].toArray()[6].toObject()["Span"].toInt(), 8300006);
    EXPECT_EQ(now["CalibrationDate"].toString(), before) << "the date goes back as read";

    // Refused before anything is sent: a span of 0, a missing gain, a fraction.
    const struct {
        const char* name;
        QByteArray text;
        // Text that must occur in the error output, so that a refusal for another reason doesn't
        // pass. The zero span is at index 4 of its file, and the message calls that entry by its
        // gain, 16x, not by its position.
        const char* message;
    } refusals[] = {
        {"zero.json", R"({"Calibrations": [{"Offset": 0, "Span": 8388608}, {"Offset": 0, "Span": 8388608},
            {"Offset": 0, "Span": 8388608}, {"Offset": 0, "Span": 8388608}, {"Offset": 0, "Span": 0},
            {"Offset": 0, "Span": 8388608}, {"Offset": 0, "Span": 8388608}]})",
         "The corrections were not stored. Gain 16x: span is 0\n"},
        {"six.json", R"({"Calibrations": [{"Offset": 0, "Span": 1}, {"Offset": 0, "Span": 1}, {"Offset": 0, "Span": 1},
            {"Offset": 0, "Span": 1}, {"Offset": 0, "Span": 1}, {"Offset": 0, "Span": 1}]})",
         "does not hold 7 gains"},
        {"half.json", R"({"Calibrations": [{"Offset": 0.5, "Span": 1}, {"Offset": 0, "Span": 1}, {"Offset": 0, "Span": 1},
            {"Offset": 0, "Span": 1}, {"Offset": 0, "Span": 1}, {"Offset": 0, "Span": 1}, {"Offset": 0, "Span": 1}]})",
         "gain 1 needs whole numbers"},
    };
    // Each file goes through the same store command that succeeded above, so only its content can
    // make the difference.
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        r = runCli({"--port", sim.devicePath(), "calibration", "store", write(c.name, c.text)}, {},
                   {}, calibrationLevel);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
        // 8300004 is the span stored at index 4 by the successful run. The refused files hold 0, 1
        // and 1 there, so a store that got as far as this gain would be seen.
        EXPECT_EQ(gains()["Calibrations"].toArray()[4].toObject()["Span"].toInt(), 8300004) << "nothing stored";
    }

    // Runs after the edited factors were stored, so finding the defaults afterwards proves that
    // they were written and not merely still there.
    r = runCli({"--port", sim.devicePath(), "calibration", "defaults"}, {}, {}, calibrationLevel);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    now = gains();
    for (const auto& k : now["Calibrations"].toArray()) {
        EXPECT_EQ(k.toObject()["Offset"].toInt(), 0);
        EXPECT_EQ(k.toObject()["Span"].toInt(), 8388608);
    }
}

// The calibration functions need the same service level from the command line as
// in the window, read the same way from the administrator's file; a refusal says
// which level and where it is set, and leaves the instrument as it was.
TEST(CliServiceLevel, GuardedCommandsNeedTheWindowsLevel) {
    // Shared by all combinations below. The files that are refused come first in the table, so the
    // instrument still has its starting factors until the first permitted store.
    TSimProcess sim;
    QTemporaryDir dir;
    QFile edited(dir.filePath("edited.json"));
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    edited.write(
        R"({"Calibrations": [{"Offset": 4242, "Span": 8300000}, {"Offset": 1, "Span": 8300001},
        {"Offset": 2, "Span": 8300002}, {"Offset": 3, "Span": 8300003}, {"Offset": 4, "Span": 8300004},
        {"Offset": 5, "Span": 8300005}, {"Offset": 6, "Span": 8300006}]})");
    // Closed here because the program reads this file while the test is still running; text left
    // in the buffer would be missing from it.
    edited.close();
    const auto factors = [&] {
        const auto r = runCli({"--port", sim.devicePath(), "--json", "calibration", "get"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return json(r.out)["Calibrations"].toArray();
    };
    // Level in the file (-1: no file); whether group and others may write it.
    const struct {
        const char* name;
        int level;
        bool othersMayWrite;
        bool allowed;
    } files[] = {
        {"user level", 0, false, false},
        {"no file", -1, false, false},
        {"factory level in a file others may write", 2, true, false},
        {"calibration level", 1, false, true},
        {"factory level", 2, false, true},
    };
    // Each command, and the 1x offset it leaves when it runs (nullopt: not stored).
    const struct {
        QStringList args;
        // For calibrate there is no offset to expect: the test looks only at whether the command
        // gets past the level check, not at how the run ends.
        std::optional<int> offset;
    } commands[] = {
        {{"calibration", "store", edited.fileName()}, 4242},
        {{"calibration", "defaults"}, 0},
        {{"calibrate", "--meter", "127.0.0.1:1", "--operator", "J. Jansen"}, std::nullopt},
    };
    for (const auto& f : files) {
        // A new folder for every case, so neither the level nor the widened permissions of one
        // file carry over to the next.
        QTemporaryDir folder;
        // For the "no file" case this path stays as it is and nothing is created there. The
        // refusal must name it all the same, as the place where the level can be set.
        QString service = folder.filePath("admin/PYRALO.ini");
        if (f.level >= 0)
            service = WriteServiceFile(folder.path(), f.level);
        if (f.othersMayWrite) {
            // Adds write access for others to the permissions the file already has. The file still
            // says level 2, yet the program must act as if the PC had the user level.
            ASSERT_TRUE(
                QFile::setPermissions(service, QFile::permissions(service) | QFile::WriteOther));
        }
        for (const auto& c : commands) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.args.join(' ').toStdString());
            // Read anew before each command, since permitted commands change the factors: a
            // refusal is measured against the state just before it, not against fixed numbers.
            const QJsonArray before = factors();
            const auto r =
                runCli(QStringList{"--port", sim.devicePath()} + c.args, {}, {}, service);
            const QJsonArray after = factors();
            if (!f.allowed) {
                EXPECT_EQ(r.exitCode, 1);
                // The refusal names the command without its arguments: "calibration store" without
                // the file name takes two words, "calibrate" without its options takes one.
                const QString command = c.args.mid(0, c.args[0] == "calibrate" ? 1 : 2).join(' ');
                // (After the warning about a file others may write.)
                EXPECT_TRUE(r.err.contains("'" + command +
                                           "' needs the calibration service level; this PC has "
                                           "the user level"))
                    << r.err.toStdString();
                EXPECT_TRUE(r.err.contains("An administrator sets the level in " + service +
                                           ", section [Service]: Level=1."))
                    << r.err.toStdString();
                EXPECT_EQ(after, before) << "the instrument's factors are unchanged";
                // Refused combinations are finished here; what follows holds for the permitted
                // ones only.
                continue;
            }
            EXPECT_FALSE(r.err.contains("service level")) << r.err.toStdString();
            // The order of the commands gives these checks their force: store leaves 4242, and
            // defaults then has to bring it back to 0.
            if (c.offset) {
                EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
                EXPECT_EQ(after[0].toObject()["Offset"].toInt(), *c.offset);
            }
        }
    }
}

// The program itself reads the level only from the administrator's file: neither
// the test build's variable nor the user's own settings file raise it.
TEST(CliServiceLevel, TheProgramReadsOnlyTheAdministratorsFile) {
    // The message expected below says that this file doesn't exist, so the test can only run on a
    // PC without it. GTEST_SKIP leaves the test at once.
    if (QFile::exists("/etc/pyralo/PYRALO.ini"))
        GTEST_SKIP() << "this PC has an administrator's file";
    TSimProcess sim;
    QTemporaryDir dir;
    const QString factoryLevel = WriteServiceFile(dir.path(), 2);
    ASSERT_TRUE(QDir().mkpath(dir.filePath("config")));
    // Puts a level 2 file in the folder that PYRALO_CONFIG_DIR will point to, so that the user's
    // own settings would raise the level if the program took it from there.
    QFile::copy(factoryLevel, dir.filePath("config/PYRALO.ini"));
    // EnvOverrides holds bare pointers, so these two byte arrays must stay alive until runCli
    // returns. Temporaries inside the initializer would do for one call, but not for a list kept
    // in a variable.
    const QByteArray config = QFile::encodeName(dir.filePath("config"));
    const QByteArray named = QFile::encodeName(factoryLevel);
    const auto before = runCli({"--port", sim.devicePath(), "--json", "calibration", "get"});
    // No service file is passed as an argument, so this is the normal program. Both ways of
    // raising the level are offered together, and neither may work.
    const auto r = runCli({"--port", sim.devicePath(), "calibration", "defaults"}, {},
                          {{"PYRALO_CONFIG_DIR", config.constData()},
                           {"PYRALO_TEST_SERVICE_FILE", named.constData()}});
    EXPECT_EQ(r.exitCode, 1);
    // The whole error output is compared, so an additional line, such as a warning about one of
    // the offered files, would fail the test too.
    EXPECT_EQ(
        r.err,
        "'calibration defaults' needs the calibration service level; this PC has the user level "
        "(default (no /etc/pyralo/PYRALO.ini)). An administrator sets the level in "
        "/etc/pyralo/PYRALO.ini, section [Service]: Level=1.\n");
    const auto after = runCli({"--port", sim.devicePath(), "--json", "calibration", "get"});
    EXPECT_EQ(json(after.out)["Calibrations"], json(before.out)["Calibrations"]);
    // Reading needs no level.
    EXPECT_EQ(before.exitCode, 0) << before.err.toStdString();
}

// doctor reports the level the commands are checked against.
TEST(CliServiceLevel, DoctorReportsTheLevelTheCommandsUse) {
    QTemporaryDir dir;
    const QString service = WriteServiceFile(dir.path(), 1);
    const auto r = runCli({"--json", "doctor"}, {}, {}, service);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The default of -1 keeps a missing key apart from level 0, which is the user level and a
    // valid answer.
    EXPECT_EQ(json(r.out)["service_level"].toInt(-1), 1) << r.out.toStdString();
    EXPECT_EQ(json(r.out)["service_level_source"].toString(), service);
    const auto plain = runCli({"doctor"}, {}, {}, service);
    EXPECT_TRUE(plain.out.contains("Service level: 1 (calibration), from " + service + "."))
        << plain.out.toStdString();
}

TEST(Cli, InstrumentFailureIsTheMessageAloneWithStatus1) {
    // The simulator withholds its first reply, so the program fails on its very first exchange
    // with the instrument.
    TSimProcess sim({"--drop-reply", "1"});
    const auto r = runCli({"--port", sim.devicePath(), "identity"});
    EXPECT_EQ(r.exitCode, 1);
    // Compared in full: no program name, prefix or usage text may surround the message, because a
    // script may show it as it is.
    EXPECT_EQ(r.err, QStringLiteral("Device did not return settings.\n"));
    EXPECT_TRUE(r.out.isEmpty());
}

struct UsageCase {
    QStringList args;
};

TEST(Cli, UsageErrorsExitWith2) {
    // The cases cover an unknown command, a missing value or command, an unknown option, bad dates
    // and bad calibrate arguments. A blank operator and an empty --out count as errors just as a
    // missing one does.
    const std::vector<QStringList> cases = {
        {"--port", "/dev/null", "frobnicate"},
        {"--port"},
        {"--port", "/dev/null"},
        {"--bogus", "identity"},
        {"--port", "/dev/null", "clock", "set", "yesterday"},
        // Dates the clock cannot hold are refused before anything is sent.
        {"--port", "/dev/null", "clock", "set", "-2024-01-01T00:00:00"},
        {"--port", "/dev/null", "clock", "set", "0000-01-01T00:00:00"},
        {"--port", "/dev/null", "clock", "set", "1899-12-30T00:00:00"},
        {"--port", "/dev/null", "clock", "set", "2024-02-30T00:00:00"},
        {"--port", "/dev/null", "clock", "set", "2024-01-01T24:00:00"},
        {"--port", "/dev/null", "clock", "set", "10000-01-01T00:00:00"},
        {"--port", "/dev/null", "calibration"},
        // calibrate checks its own arguments before it touches port, meter or generator.
        {"--port", "/dev/null", "calibrate", "--operator", "J. Jansen"},
        {"--port", "/dev/null", "calibrate", "--meter", "127.0.0.1:5025"},
        {"--port", "/dev/null", "calibrate", "--meter", "127.0.0.1:5025", "--operator", "  "},
        {"--port", "/dev/null", "calibrate", "--meter", "127.0.0.1:5025", "--operator", "J", "--out", ""},
        {"--port", "/dev/null", "calibrate", "--meter", "127.0.0.1:5025", "--operator", "J", "--out"},
        {"--port", "/dev/null", "calibrate", "--meter", "127.0.0.1:5025", "--operator", "J",
         "--meter-interval", "5"},
    };
    for (const auto& args : cases) {
        const auto r = runCli(args);
        // A port that cannot be used would give 1, as in MissingPortIsAFailure; 2 means the
        // command line was rejected as such.
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString() << ": " << r.err.toStdString();
    }
}

// --help and --version answer on standard output without a command, an
// instrument or a usage error; the version is the project's.
TEST(Cli, HelpAndVersionNeedNoCommand) {
    const auto help = runCli({"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith("usage: pyralo2-cli [--port DEVICE] [--json] COMMAND\n"))
        << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("\n  firmware check FILE [--json]\n")) << help.out.toStdString();
    EXPECT_TRUE(help.err.isEmpty());
    EXPECT_EQ(runCli({"-h"}).out, help.out);

    const auto version = runCli({"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    // The version macro is joined to its neighbours at compile time, so the build has to define it
    // as a quoted string.
    EXPECT_EQ(version.out, QStringLiteral("pyralo2-cli " PYRALO_PROJECT_VERSION "\n"));
    // The full program answers the same when started directly.
    QProcess full;
    // Looked up in the folder of the tested program, so the two have to be built into the same
    // place.
    full.start(QFileInfo(QStringLiteral(PYRALO_CLI_PATH)).dir().filePath("pyralo2-cli-full"),
               {"--version"});
    ASSERT_TRUE(full.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(full.readAllStandardOutput()), version.out);
}

TEST(Cli, RelativePortPathIsFound) {
    TSimProcess sim;
    QTemporaryDir dir;
    // The link is named without a slash and exists only in this folder, so the program finds it
    // only if it resolves the name against its own working directory. QProcess is used directly
    // because runCli cannot set that directory.
    ASSERT_TRUE(QFile::link(sim.devicePath(), dir.filePath("pyralo-port")));
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(PYRALO_CLI_PATH), {"--port", "pyralo-port", "--json", "identity"});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

TEST(Cli, MissingPortIsAFailure) {
    // The command line is correct and only the device is absent, which makes this a failure with 1
    // and not a usage error with 2.
    const auto r = runCli({"--port", "/dev/pyralo-no-such-port", "identity"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.err.isEmpty());
}

TEST(Cli, FindsTheCableWhenNoPortIsGiven) {
    TSimProcess sim;
    // Without --port the program has to search for a cable. The second argument goes into
    // PYRALO_EXTRA_CABLES, which makes the simulated device one of those it can find.
    const auto found = runCli({"--json", "identity"}, sim.devicePath());
    ASSERT_EQ(found.exitCode, 0) << found.err.toStdString();
    EXPECT_TRUE(json(found.out).contains("SerialNumber"));
}

TEST(Cli, NoCableAndNoPortIsAClearFailure) {
    // runCli has removed PYRALO_EXTRA_CABLES, so the search finds nothing as long as no real cable
    // is connected to the PC running the tests.
    const auto r = runCli({"identity"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith("No PYRALO cable found")) << r.err.toStdString();
}

TEST(Cli, DownloadWritesTheFileAndSummarises) {
    // 0x41 has two bits set, which gives two channels. Thirty steps of two channels make 60
    // samples, and a Count of 2 makes two such registrations, hence the expected array of 60 and
    // 60.
    const QJsonObject state{
        {"RegistrationMemory",
         QJsonObject{{"Generate", QJsonArray{QJsonObject{{"Count", 2}, {"SensorMask", 0x41}, {"Interval", 60}, {"Steps", 30}}}}}}};
    TSimProcess sim({"--state", WriteTempFile("cli-download.json", QJsonDocument(state).toJson())});
    QTemporaryDir dir;
    // The three names differ only in their extension, which is what selects the format. The
    // instrument is read anew for each one, and the summary has to be the same each time.
    for (const char* name : {"out.csv", "out.xlsx", "out.xls"}) {
        const QString file = dir.filePath(QLatin1String(name));
        const auto r = runCli({"--port", sim.devicePath(), "--json", "download", "--out", file});
        ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err.toStdString();
        const QJsonObject o = json(r.out);
        EXPECT_EQ(o["Registrations"].toInt(), 2);
        EXPECT_EQ(o["Samples"].toArray(), (QJsonArray{60, 60})) << "30 steps of two channels each";
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        EXPECT_GT(f.size(), 100);
    }
    QFile csv(dir.filePath("out.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_TRUE(csv.readAll().startsWith("Registration start date and time, "));
}

namespace {

QString stateWithRegistrations() {
    const QJsonObject state{
        {"RegistrationMemory",
         QJsonObject{{"Generate", QJsonArray{QJsonObject{{"Count", 3}, {"SensorMask", 0x41}, {"Interval", 60}, {"Steps", 30}}}}}}};
    return WriteTempFile("cli-partial.json", QJsonDocument(state).toJson());
}

} // namespace

TEST(Cli, IdentityShowsControlCharactersEscaped) {
    // Holds an escape sequence that would clear a terminal, a carriage return that would overwrite
    // the line, and a bell. Each must be printed as a backslash, an x and two hex digits.
    const QJsonObject state{{"Factory", QJsonObject{{"SerialNumber", QString::fromLatin1("\x1b[2J\rPY")},
                                                    {"DeviceName", QString::fromLatin1("A\x07")}}}};
    TSimProcess sim({"--state", WriteTempFile("cli-escapes.json", QJsonDocument(state).toJson())});
    const auto r = runCli({"--port", sim.devicePath(), "identity"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Serial number:    \\x1b[2J\\x0dPY\n")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Device name:      A\\x07\n")) << r.out.toStdString();
    // The raw characters must be absent as well: the checks above would still pass if they were
    // printed in addition to their escaped form.
    EXPECT_FALSE(r.out.contains(QChar(0x1b)));
    EXPECT_FALSE(r.out.contains(QChar('\r')));
}

// Requests: 5 and 3 (identity), 40 (the clock), 51, 52 (first header), 53 ... the
// seventh of each run (7 and 14) is dropped.
TEST(Cli, CutOffDownloadKeepsWhatCameAsAPartialFileAndReExportsIt) {
    // The simulator keeps counting across runs. The first run ends at request 7, so the second
    // starts at 8 and its seventh request is number 14. A change in the number or order of
    // requests before the first data moves both figures.
    TSimProcess sim({"--state", stateWithRegistrations(), "--drop-reply", "7", "--drop-reply", "14"});
    QTemporaryDir dir;
    const QString out = dir.filePath("year.csv");
    const auto r = runCli({"--port", sim.devicePath(), "download", "--out", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(out)) << "a cut-off download was exported as if whole";
    const QStringList raws = QDir(dir.path()).entryList({"*.pyralo"}, QDir::Files);
    ASSERT_EQ(raws.size(), 1) << r.err.toStdString();
    const QString raw = dir.filePath(raws[0]);
    EXPECT_TRUE(r.err.contains(raw)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Device did not return a datablock")) << r.err.toStdString();
    const QByteArray bytes = readAll(raw);
    // Guards the index below: byte 10 may only be read when the file is longer than that.
    ASSERT_GT(bytes.size(), 12);
    EXPECT_EQ(bytes.left(8), "PYRALODL");
    // The lowest bit of byte 10, after the eight-character signature, marks a partial download;
    // the other bits are left out of the check.
    EXPECT_EQ(bytes[10] & 1, 1) << "not marked partial";

    // The same second again: a file of its own, the first one kept.
    const auto again = runCli({"--port", sim.devicePath(), "download", "--out", out});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(QDir(dir.path()).entryList({"*.pyralo"}, QDir::Files).size(), 2);

    // Re-exported without an instrument.
    const QString csv = dir.filePath("again.csv");
    const auto exported = runCli({"--json", "export", raw, "--out", csv});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    // The export succeeds, but the warning goes to the error output, so the JSON on standard
    // output can still be parsed.
    EXPECT_TRUE(exported.err.contains("was cut off")) << exported.err.toStdString();
    // Only a lower limit, because the download broke off before all three registrations were in.
    EXPECT_GE(json(exported.out)["Registrations"].toInt(), 1);
    EXPECT_TRUE(readAll(csv).startsWith("Registration start date and time, "));
}

TEST(Cli, ExportOfWhatIsNoDownloadFailsClearlyAndWritesNothing) {
    QTemporaryDir dir;
    const QString notOurs = dir.filePath("notes.pyralo");
    QFile f(notOurs);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hello");
    f.close();
    const QString out = dir.filePath("out.xls");
    // One file with foreign content, one that does not exist, and a device that never ends: the
    // program must reject the last one instead of reading on until the timeout or memory runs out.
    for (const QString& source : {notOurs, dir.filePath("missing.pyralo"), QStringLiteral("/dev/zero")}) {
        const auto r = runCli({"export", source, "--out", out});
        EXPECT_EQ(r.exitCode, 1) << source.toStdString();
        EXPECT_TRUE(r.err.startsWith("Cannot open the download \"" + source + "\": ")) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    // Leaving out --out is a usage error, and it takes precedence over the unreadable source,
    // which would have given 1.
    EXPECT_EQ(runCli({"export", notOurs}).exitCode, 2);
}

TEST(Cli, DoctorReportsTheStationWithoutAnInstrument) {
    const auto r = runCli({"--json", "doctor"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = json(r.out);
    // The type comes first because a missing key would read as 0, which is within the range
    // checked below.
    ASSERT_TRUE(o["service_level"].isDouble()) << r.out.toStdString();
    const int level = o["service_level"].toInt();
    EXPECT_TRUE(level >= 0 && level <= 2);
    for (const char* key : {"cable", "udev_rules", "modem_manager"})
        EXPECT_TRUE(o[QLatin1String(key)].toObject().contains("ok")) << key;
    EXPECT_FALSE(o["service_level_source"].toString().isEmpty());
    EXPECT_FALSE(o["guard_source"].toString().isEmpty());
    // Without any cable the plain report says so.
    const auto plain = runCli({"doctor"});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_TRUE(plain.out.contains("No PYRALO cable")) << plain.out.toStdString();
}

// The instrument's times have no zone, and exports do not follow the PC's locale:
// the same download gives the same bytes under C/UTC, German in Amsterdam and
// American in New York, and the spring-forward registration keeps its own time.
TEST(Cli, ExportsAreTheSameUnderEveryZoneAndLocale) {
    // Without these locales a program falls back to the C locale, and the runs would agree without
    // having tested anything.
    if (!localeInstalled("de_DE.UTF-8") || !localeInstalled("en_US.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 and en_US.UTF-8 are not generated (scripts/test.sh does that)";
    // LC_ALL outranks LANG, so the American run removes it and lets LANG decide, while the other
    // two set both. Between them the runs cover both ways in which a locale reaches the program.
    const std::vector<std::pair<const char*, EnvOverrides>> runs = {
        {"c", {{"TZ", "UTC"}, {"LANG", "C"}, {"LC_ALL", "C"}}},
        {"de", {{"TZ", "Europe/Amsterdam"}, {"LANG", "de_DE.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}}},
        {"us", {{"TZ", "America/New_York"}, {"LANG", "en_US.UTF-8"}, {"LC_ALL", ""}}},
    };
    TSimProcess sim({"--state", WriteTempFile("cli-dst.json", DaylightSavingDays)});
    QTemporaryDir dir;
    for (const auto& [name, env] : runs) {
        for (const char* extension : {"csv", "xls", "xlsx"}) {
            const QString file = dir.filePath(QStringLiteral("%1.%2").arg(QLatin1String(name), QLatin1String(extension)));
            const auto r = runCli({"--port", sim.devicePath(), "download", "--out", file}, {}, env);
            ASSERT_EQ(r.exitCode, 0) << name << " " << extension << ": " << r.err.toStdString();
            // Standard error has to be empty even though the exit code is 0, since a warning about
            // an odd start time would leave that code unchanged.
            EXPECT_TRUE(r.err.isEmpty()) << "no decoder warning: " << r.err.toStdString();
        }
        // The identity as the CLI prints it, also zone- and locale-free.
        const auto identity = runCli({"--port", sim.devicePath(), "--json", "identity"}, {}, env);
        EXPECT_EQ(json(identity.out)["CalibrationDate"].toString(), "2024-03-15") << name;
    }

    const QByteArray csv = readAll(dir.filePath("c.csv"));
    // Stops here if the reference is missing, because the comparisons further down would accept
    // two unreadable files as equal.
    ASSERT_FALSE(csv.isEmpty());
    EXPECT_TRUE(csv.startsWith("Registration start date and time, 2024-03-31 02:30:00\r\n") ||
                csv.startsWith("Registration start date and time, 2024-03-31 02:30:00\n"))
        << csv.left(80).toStdString();
    EXPECT_TRUE(csv.contains("Registration start date and time, 2024-10-27 01:50:00"));
    EXPECT_TRUE(csv.contains("PYRALO calibration date         , 2024-03-15"));
    // The first step of the spring-forward registration ends ten minutes in, at
    // 02:40 - a time Amsterdam's clocks never show that day.
    EXPECT_TRUE(csv.contains("2024-03-31 02:40:00,")) << csv.toStdString();
    const QByteArray xls = readAll(dir.filePath("c.xls"));
    for (const char* other : {"de", "us"}) {
        // CSV and XLS must match byte for byte, so a decimal comma, a shifted hour or a time of
        // export anywhere in the file would be noticed.
        EXPECT_EQ(readAll(dir.filePath(QStringLiteral("%1.csv").arg(QLatin1String(other)))), csv) << other;
        EXPECT_EQ(readAll(dir.filePath(QStringLiteral("%1.xls").arg(QLatin1String(other)))), xls) << other;
        int differs = 0;
        // The workbooks are compared by a tool instead of by their bytes. Its status tells whether
        // they differ, and its output, which goes into the failure message, tells where.
        const QByteArray why = runTool("compare_xlsx.py",
                                       {dir.filePath("c.xlsx"), dir.filePath(QStringLiteral("%1.xlsx").arg(QLatin1String(other)))},
                                       &differs);
        EXPECT_EQ(differs, 0) << other << ": " << why.toStdString();
    }

    // Read back independently: each registration on a sheet named after its own start.
    const QJsonArray sheets = QJsonDocument::fromJson(runTool("read_xls_cells.py", {dir.filePath("de.xls"), "3"})).array();
    ASSERT_EQ(sheets.size(), 3);
    EXPECT_EQ(sheets[0].toObject()["name"].toString(), "2024-03-31 02.30.00");
    EXPECT_EQ(sheets[1].toObject()["name"].toString(), "2024-10-27 01.50.00");
    EXPECT_EQ(sheets[2].toObject()["name"].toString(), "2024-06-01 12.00.00");
    const QJsonArray xlsxSheets = QJsonDocument::fromJson(runTool("read_xlsx.py", {dir.filePath("us.xlsx"), "3"})).array();
    ASSERT_EQ(xlsxSheets.size(), 3);
    EXPECT_EQ(xlsxSheets[0].toObject()["name"].toString(), "2024-03-31 02.30.00");
}
