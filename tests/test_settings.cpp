// Settings store: file format, round trips, failures that must not damage the file,
// and the service level that only the administrator's file may grant.
#include "dmGlobalData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pyralo;

namespace {

// Missing folders are created first. A failed ASSERT leaves only this helper, not the calling
// test. The file is closed on return, so a reader opened afterwards sees the whole text.
void WriteText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A missing or unreadable file gives the same empty result as an empty one; tests that care about
// the difference check for existence themselves.
QByteArray ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The members are initialised in the order they are declared, so the folder must come before the
// two paths and the paths before the store. GoogleTest builds a new fixture for each test, so no
// file carries over.
class SettingsStore : public ::testing::Test {
protected:
    QTemporaryDir FDir;
    QString FUserFile = FDir.filePath("user/PYRALO.ini");
    QString FSystemFile = FDir.filePath("system/PYRALO.ini");
    // The service file counts only when its owner wrote it alone: here, the test's user.
    TGlobalData FData{FUserFile, FSystemFile, geteuid()};

    // A failed ASSERT here keeps the test body from running without a folder. The modes are set
    // with chmod because it ignores the umask; under umask 002 the new system folder would be
    // writable by the group.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        QDir().mkpath(FDir.filePath("user"));
        QDir().mkpath(FDir.filePath("system"));
        ::chmod(QFile::encodeName(FDir.path()).constData(), 0755);
        ::chmod(QFile::encodeName(FDir.filePath("system")).constData(), 0755);
    }
};

TEST_F(SettingsStore, WindowGeometryRoundTripsInKeyOrder)
{
    FData.SaveFormSizePosition("MainForm", QRect(10, 20, 300, 400));

    // Differs from the saved rectangle in all four numbers, so a value that is not recalled is
    // noticed.
    QRect geometry(1, 2, 3, 4);
    FData.RecallFormSizePosition("MainForm", geometry);
    EXPECT_EQ(geometry, QRect(10, 20, 300, 400));
    // QRect takes x before y, while the file lists Top before Left: the 20 comes first here. The
    // text is compared whole, so the order of the keys is part of the format.
    EXPECT_EQ(ReadText(FUserFile), "[MainForm]\nTop=20\nLeft=10\nWidth=300\nHeight=400\n");
}

// A window's state adds "Maximized" to the same keys; a file written before it
// existed is read as a window that was not maximised, with what it does hold.
TEST_F(SettingsStore, WindowStateKeepsTheGeometryKeysAndAddsMaximized)
{
    FData.SaveWindowState("MainForm", QRect(10, 20, 300, 400), true);
    EXPECT_EQ(ReadText(FUserFile), "[MainForm]\nTop=20\nLeft=10\nWidth=300\nHeight=400\nMaximized=1\n");
    const TGlobalData::TWindowState saved = FData.RecallWindowState("MainForm");
    EXPECT_EQ(saved.Left, 10);
    EXPECT_EQ(saved.Top, 20);
    EXPECT_EQ(saved.Width, 300);
    EXPECT_EQ(saved.Height, 400);
    EXPECT_TRUE(saved.Maximized);
    // Starts as an empty rectangle, so all four numbers must come from the file.
    QRect geometry;
    FData.RecallFormSizePosition("MainForm", geometry);
    EXPECT_EQ(geometry, QRect(10, 20, 300, 400)) << "older readers find the geometry as before";

    // Height and Maximized are missing and Width is out of range. Each entry is judged alone: the
    // two good coordinates are still delivered, and a negative Left is valid, as on a screen to
    // the left of the main one.
    WriteText(FUserFile, "[MainForm]\nTop=5\nLeft=-7\nWidth=0x7fffffff\n");
    const TGlobalData::TWindowState older = FData.RecallWindowState("MainForm");
    EXPECT_EQ(older.Left, -7);
    EXPECT_EQ(older.Top, 5);
    EXPECT_FALSE(older.Width) << "beyond any screen";
    EXPECT_FALSE(older.Height);
    EXPECT_FALSE(older.Maximized);
    // A section that does not exist yields no position, so the caller can tell it from a window
    // saved at 0.
    EXPECT_FALSE(FData.RecallWindowState("nothing").Left);
}

// The second save has to carry over the section written by the first, since both share one file.
// The colour is recalled last to show that it survived.
TEST_F(SettingsStore, PanelRoundTripsAndKeepsOtherSections)
{
    FData.SaveColorButtonState("btnPulse", 255);
    FData.SavePanelSize("pnlTop", QRect(-5, 7, 640, 48));

    QRect panel;
    FData.RecallPanelSize("pnlTop", panel);
    int32_t colour = 0;
    FData.RecallColorButtonState("btnPulse", colour);
    EXPECT_EQ(panel, QRect(-5, 7, 640, 48));
    EXPECT_EQ(colour, 255);
}

TEST_F(SettingsStore, TopWrittenInHexIsRead)
{
    WriteText(FUserFile, "[MainForm]\nTop=0x64\n");
    // The hex value 0x64 moves the top from 7 to 100. QRect stores its edges, so setTop() would
    // keep the bottom at 66 and leave a height of -33; the rectangle has to be moved instead.
    QRect geometry(0, 7, 50, 60);
    FData.RecallFormSizePosition("MainForm", geometry);
    EXPECT_EQ(geometry, QRect(0, 100, 50, 60)) << "moving must not resize";
}

TEST_F(SettingsStore, GeometryFarBeyondAnyScreenIsIgnored)
{
    // Values at the ends of the 32-bit range would overflow once a position and a size are added.
    // Only the three bad entries are dropped; the height of 60 still applies.
    WriteText(FUserFile, "[MainForm]\nTop=2147483647\nLeft=-2147483648\nWidth=0x7fffffff\nHeight=60\n");
    QRect geometry(1, 2, 3, 4);
    FData.RecallFormSizePosition("MainForm", geometry);
    EXPECT_EQ(geometry, QRect(1, 2, 3, 60));
}

struct NumberCase {
    const char* stored;
    int32_t expected;
};

// Takes the folders and the store from the fixture and the stored text from the parameter, so each
// value runs as a test of its own with a new file.
class NumberFormat : public SettingsStore, public ::testing::WithParamInterface<NumberCase> {};

// Hex is taken as a 32-bit pattern, so 0xFFFFFFFF is -1, while the decimal 2147483648 is out of
// range and is ignored. Trailing text, a bare 0x, a fraction and digits outside ASCII do not count
// as numbers either.
TEST_P(NumberFormat, ColourIsReadByTheFileRules)
{
    WriteText(FUserFile, QByteArray("[btnPulse]\nColor=") + GetParam().stored + "\n");
    int32_t colour = 7;
    FData.RecallColorButtonState("btnPulse", colour);
    EXPECT_EQ(colour, GetParam().expected);
}

// 7 is the value before the recall: a value that is not a number leaves it.
INSTANTIATE_TEST_SUITE_P(Values, NumberFormat,
                         ::testing::Values(NumberCase{"0x64", 100}, NumberCase{"0X1f", 31}, NumberCase{"-12", -12},
                                           NumberCase{"+12", 12}, NumberCase{" 42 ", 42},
                                           NumberCase{"0xFFFFFFFF", -1}, NumberCase{"2147483647", 2147483647},
                                           NumberCase{"-2147483648", -2147483647 - 1},
                                           NumberCase{"2147483648", 7}, NumberCase{"0x100000000", 7},
                                           NumberCase{"abc", 7}, NumberCase{"12abc", 7}, NumberCase{"0x", 7},
                                           NumberCase{"", 7}, NumberCase{"1.5", 7}, NumberCase{"٣", 7}));

TEST_F(SettingsStore, CheckboxStateIsAnyNonZeroNumber)
{
    // For numbers the value before is the opposite of the one expected, so a recall that does
    // nothing would fail. "yes" is tried from both sides to show that it leaves the box as it was.
    const struct {
        const char* stored;
        bool before;
        bool expected;
    } cases[] = {{"2", false, true}, {"1", false, true}, {"-1", false, true}, {"0", true, false},
                 {"0x0", true, false}, {"yes", true, true}, {"yes", false, false}};
    for (const auto& c : cases) {
        WriteText(FUserFile, QByteArray("[cbOption]\nState=") + c.stored + "\n");
        bool checked = c.before;
        FData.RecallCheckboxState("cbOption", checked);
        EXPECT_EQ(checked, c.expected) << c.stored;
    }

    FData.SaveCheckboxState("cbOption", true);
    // The save replaces the "yes" left by the last case and adds no second State line.
    EXPECT_EQ(ReadText(FUserFile), "[cbOption]\nState=1\n");
}

TEST_F(SettingsStore, SectionAndKeyNamesIgnoreCase)
{
    WriteText(FUserFile, "[mainform]\nTOP=5\nleft=6\n");
    QRect geometry(0, 0, 10, 10);
    FData.RecallFormSizePosition("MainForm", geometry);
    EXPECT_EQ(geometry, QRect(6, 5, 10, 10));

    // Saving under another spelling updates the same entries instead of adding a section.
    FData.SaveFormSizePosition("MAINFORM", QRect(1, 2, 3, 4));
    // A second section would mean a second bracket. Two sections differing only in case would make
    // it depend on the reader which one counts.
    EXPECT_EQ(ReadText(FUserFile).count("[") , 1);
    FData.RecallFormSizePosition("mainForm", geometry);
    EXPECT_EQ(geometry, QRect(1, 2, 3, 4));
}

// The recalls take the caller's variable as the default: it must come back unchanged when there is
// nothing to read, so callers can pass their present layout.
TEST_F(SettingsStore, MissingFileOrKeysLeaveEveryValueAndCreateNothing)
{
    QRect geometry(1, 2, 3, 4);
    int32_t colour = -16777201;
    bool checked = true;
    QString folder = "/data";
    QList<int> widths{11, 22};
    int width = 5, height = 6;

    for (int pass = 0; pass < 2; ++pass) {
        FData.RecallFormSizePosition("MainForm", geometry);
        FData.RecallPanelSize("pnl", geometry);
        FData.RecallColorButtonState("btnSmart1Min", colour);
        FData.RecallCheckboxState("cb", checked);
        FData.RecallAdvDirectoryEdit("adeDefaultRegistrationsFolder", folder);
        FData.RecallGridColumnWidths("sg", widths, width, height);
        EXPECT_EQ(geometry, QRect(1, 2, 3, 4));
        EXPECT_EQ(colour, -16777201);
        EXPECT_TRUE(checked);
        EXPECT_EQ(folder, "/data");
        EXPECT_EQ(widths, (QList<int>{11, 22}));
        EXPECT_EQ(width, 5);
        EXPECT_EQ(height, 6);
        if (pass == 0) {
            // Reading must not create the file. This is checked in the first pass only, since the
            // test writes one itself for the second.
            EXPECT_FALSE(QFile::exists(FUserFile));
            // Second pass: the file exists, but holds none of these keys.
            WriteText(FUserFile, "[Other]\nTop=9\n");
        }
    }
}

TEST_F(SettingsStore, ColourAndFolderRoundTrip)
{
    // Outer blanks, separators, comment signs and letters outside ASCII must all come back as
    // stored. The empty folder matters too: it must be recalled as empty and not be treated as
    // missing, which would leave "unchanged".
    const QString folders[] = {"/home/jürgen/Messungen", " /with outer blanks ", "C:=[x];#y", ""};
    for (const QString& stored : folders) {
        FData.SaveAdvDirectoryEdit("adeDefaultCalibrationsFolder", stored);
        QString folder = "unchanged";
        FData.RecallAdvDirectoryEdit("adeDefaultCalibrationsFolder", folder);
        EXPECT_EQ(folder, stored);
    }

    // Negative because the top byte is set: the pattern is 0xFF00000F. It must keep its sign
    // through the file.
    FData.SaveColorButtonState("btnAnalogAvg", -16777201); // a system colour
    int32_t colour = 0;
    FData.RecallColorButtonState("btnAnalogAvg", colour);
    EXPECT_EQ(colour, -16777201);
}

// The save accepts all 3000 characters and the limit applies on reading: the first 2047 are
// returned and the rest is cut off without an error.
TEST_F(SettingsStore, LongTextIsReadUpTo2047Characters)
{
    const QString longFolder(3000, QLatin1Char('a'));
    FData.SaveAdvDirectoryEdit("ade", longFolder);
    QString folder;
    FData.RecallAdvDirectoryEdit("ade", folder);
    EXPECT_EQ(folder, longFolder.left(2047));
}

TEST_F(SettingsStore, EmptySectionNameIsASectionOfItsOwn)
{
    FData.SaveFormSizePosition("", QRect(100, 200, 30, 40));
    FData.SaveFormSizePosition("MainForm", QRect(1, 2, 3, 4));

    QRect explorer, main;
    FData.RecallFormSizePosition("", explorer);
    FData.RecallFormSizePosition("MainForm", main);
    EXPECT_EQ(explorer, QRect(100, 200, 30, 40));
    EXPECT_EQ(main, QRect(1, 2, 3, 4));
    // The file names the unnamed section, so other readers do not take its keys
    // for keys outside any section.
    const QList<QByteArray> lines = ReadText(FUserFile).split('\n');
    ASSERT_FALSE(lines.isEmpty());
    // The unnamed section was saved first and so stands at the top. Trimming lets the line end in
    // either LF or CRLF.
    EXPECT_EQ(lines[0].trimmed(), "[]");
    // A header counts with or without a carriage return, and the sum must be one: the section is
    // not written twice.
    EXPECT_EQ(lines.count("[]") + lines.count("[]\r"), 1);
    // And it reads back after another write, still once.
    FData.SaveFormSizePosition("", QRect(5, 6, 7, 8));
    FData.RecallFormSizePosition("", explorer);
    EXPECT_EQ(explorer, QRect(5, 6, 7, 8));
    const QList<QByteArray> again = ReadText(FUserFile).split('\n');
    EXPECT_EQ(again.count("[]") + again.count("[]\r"), 1);
}

TEST_F(SettingsStore, EmptySectionHeaderWrittenByWindowsIsRead)
{
    // The unnamed section comes after a named one here. If its header were skipped, Top=300 would
    // be taken for a second Top of MainForm and the recall would find nothing.
    WriteText(FUserFile, "[MainForm]\r\nTop=1\r\n[]\r\nTop=300\r\nLeft=0x10\r\n");
    QRect explorer(0, 0, 9, 9);
    FData.RecallFormSizePosition("", explorer);
    EXPECT_EQ(explorer, QRect(16, 300, 9, 9));
}

TEST_F(SettingsStore, GridWidthsRoundTripAndNoColumnsWritesNothing)
{
    // With no columns even the width and height of 500 and 600 are left out, and the file is not
    // created.
    FData.SaveGridColumnWidths("sgAdjustmentFactors", {}, 500, 600);
    EXPECT_FALSE(QFile::exists(FUserFile));

    FData.SaveGridColumnWidths("sgAdjustmentFactors", {50, 60, 70}, 500, 600);
    EXPECT_EQ(ReadText(FUserFile), "[sgAdjustmentFactors]\n0=50\n1=60\n2=70\nWidth=500\nHeight=600\n");

    // The length of the list decides how many columns are read. Two entries take 50 and 60, and
    // the stored 70 is ignored, so a grid never gets more widths than it has columns.
    QList<int> widths{1, 2};
    int width = 0, height = 0;
    FData.RecallGridColumnWidths("sgAdjustmentFactors", widths, width, height);
    EXPECT_EQ(widths, (QList<int>{50, 60}));
    EXPECT_EQ(width, 500);
    EXPECT_EQ(height, 600);
}

TEST_F(SettingsStore, TextThatWouldInjectLinesIsRejectedAndFileUnchanged)
{
    // Compared byte for byte at the end: a refused text must not cause even a partial write.
    const QByteArray before = "[MainForm]\nTop=1\n";
    WriteText(FUserFile, before);

    // The first text would add a Service section of its own if it were written as it stands. The
    // NUL is appended separately because a plain literal would end there.
    const QString badFolders[] = {"/tmp/a\n[Service]\nLevel=2", "/tmp/a\rLevel=2", "tab\there",
                                  QString("nul") + QChar(0) + "x", "esc\x1b", "\"quoted\""};
    for (const QString& folder : badFolders)
        EXPECT_THROW(FData.SaveAdvDirectoryEdit("ade", folder), EInvalidIniText) << folder.toStdString();

    // A bracket would end or open the header in the wrong place. Outer blanks are refused in a
    // section name, although a folder value may have them.
    const QString badSections[] = {"a]\nx=1", "bad]", "[bad", "line\nbreak", " padded"};
    for (const QString& section : badSections)
        EXPECT_THROW(FData.SaveColorButtonState(section, 1), EInvalidIniText) << section.toStdString();

    EXPECT_EQ(ReadText(FUserFile), before);
}

TEST_F(SettingsStore, RefusedWriteThrowsExactMessage)
{
    // The folder cannot be created: a file stands where it should be.
    WriteText(FDir.filePath("blocker"), "x");
    const QString path = FDir.filePath("blocker/PYRALO.ini");
    TGlobalData data(path, FSystemFile);
    try {
        data.SaveFormSizePosition("MainForm", QRect(1, 2, 3, 4));
        FAIL() << "no exception";
    } catch (const EIniWriteError& error) {
        // Caught by hand instead of with EXPECT_THROW because the whole text is compared,
        // including the path.
        EXPECT_EQ(std::string(error.what()), ("Unable to write to " + path).toStdString());
    }
}

TEST_F(SettingsStore, FailedWriteLeavesPreviousFileIntact)
{
    const QByteArray before = "[adeDefaultRegistrationsFolder]\nFolder=/old\n[MainForm]\nTop=1\n";
    WriteText(FUserFile, before);

    // The system refuses to let files grow past 100 bytes; works even for root.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Once it is ignored,
    // the write fails with an error that the store can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. An unprivileged process could not raise the hard limit again
    // afterwards.
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);

    std::string message;
    try {
        FData.SaveAdvDirectoryEdit("adeDefaultRegistrationsFolder", QString(500, QLatin1Char('n')));
    } catch (const EIniWriteError& error) {
        message = error.what();
    }
    // The limit is lifted before the first check, so that neither reading the file nor reporting a
    // failure runs under it.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(message, ("Unable to write to " + FUserFile).toStdString());
    EXPECT_EQ(ReadText(FUserFile), before);
    EXPECT_EQ(QDir(FDir.filePath("user")).entryList(QDir::Files), QStringList{"PYRALO.ini"}) << "temporary file left";
}

TEST_F(SettingsStore, UnreadableFileIsNeverOverwritten)
{
    // Root is not bound by the permission bits, so for root the file would be readable and the
    // save would rightly succeed.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const QByteArray before = "[MainForm]\nTop=1\n";
    WriteText(FUserFile, before);
    // Writable but not readable is the risky mix: a store that took the file for empty could write
    // it anew and lose Top.
    QFile::setPermissions(FUserFile, QFileDevice::WriteOwner);
    EXPECT_THROW(FData.SaveColorButtonState("btnPulse", 1), EIniWriteError);
    // Read permission has to come back first, or ReadText would return nothing and the comparison
    // would fail.
    QFile::setPermissions(FUserFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(ReadText(FUserFile), before);
}

TEST_F(SettingsStore, ServiceLevelComesFromTheSystemFile)
{
    // Levels outside 0 to 2 are not clamped: 3 and -1 both fall back to the user level, as do text
    // and a Level in another section.
    const struct {
        const char* systemFile; // nullptr: no file
        TServicelevel expected;
    } cases[] = {
        {nullptr, slUser},
        {"[Service]\nLevel=0\n", slUser},
        {"[Service]\nLevel=1\n", slCalibration},
        {"[Service]\nLevel=2\n", slFactory},
        {"[service]\nLEVEL=0x2\n", slFactory},
        {"[Service]\nLevel=3\n", slUser},
        {"[Service]\nLevel=-1\n", slUser},
        {"[Service]\nLevel=factory\n", slUser},
        {"[Other]\nLevel=2\n", slUser},
    };
    // A level in the user's own file must never count.
    WriteText(FUserFile, "[Service]\nLevel=2\n");
    for (const auto& c : cases) {
        // Each case starts without a file, or the nullptr case would be answered from whatever was
        // there before.
        QFile::remove(FSystemFile);
        if (c.systemFile) {
            WriteText(FSystemFile, c.systemFile);
            ::chmod(QFile::encodeName(FSystemFile).constData(), 0644);
        }
        // The same store answers all cases, so the level must be read from the file at each call
        // and not remembered.
        EXPECT_EQ(FData.ServiceLevel(), c.expected) << (c.systemFile ? c.systemFile : "no file");
    }
}

// Sets or removes a variable and puts the old state back at the end of the scope, also when a test
// leaves early. Only the pointer to the name is kept, so the name must outlive the object; a
// literal does.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const QString& value)
        : FName(name)
        , FHadValue(qEnvironmentVariableIsSet(name))
        , FOldValue(qgetenv(name))
    {
        // A null string removes the variable, while an empty but non-null one sets it to nothing.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }
    ~EnvironmentVariable()
    {
        if (FHadValue)
            qputenv(FName, FOldValue);
        else
            qunsetenv(FName);
    }

private:
    const char* FName;
    // Needed beside the old value because qgetenv returns an empty array both for an unset
    // variable and for an empty one.
    bool FHadValue;
    QByteArray FOldValue;
};

TEST(SettingsFolders, UserFolderFollowsOverrideThenXdgAndIsCreated)
{
    QTemporaryDir dir;
    {
        // The override is removed first; if the machine running the test had it set, it would win
        // over the XDG folder.
        EnvironmentVariable config("PYRALO_CONFIG_DIR", QString());
        EnvironmentVariable xdg("XDG_CONFIG_HOME", dir.filePath("xdg"));
        EXPECT_EQ(CommonAppDataPath(), dir.filePath("xdg/PYRALO"));
        EXPECT_TRUE(QFileInfo(dir.filePath("xdg/PYRALO")).isDir());
        EXPECT_EQ(AppFilesPath(), CommonAppDataPath());
    }
    {
        // The user's folder may move; the administrator's never does, whatever
        // the environment says, or a user could grant himself the factory level.
        EnvironmentVariable config("PYRALO_CONFIG_DIR", dir.filePath("mine"));
        EnvironmentVariable system("PYRALO_SYSTEM_CONFIG_DIR", dir.filePath("mine"));
        // The override is used as it stands, without the PYRALO subfolder that is added below the
        // XDG folder.
        EXPECT_EQ(CommonAppDataPath(), dir.filePath("mine"));
        EXPECT_TRUE(QFileInfo(dir.filePath("mine")).isDir());
        EXPECT_EQ(SystemConfigPath(), "/etc/pyralo");

        // Built while both variables are set, since the default paths come from the environment.
        const TGlobalData data;
        EXPECT_EQ(data.SettingsFileName(), dir.filePath("mine/PYRALO.ini"));
        EXPECT_EQ(data.ServiceFileName(), "/etc/pyralo/PYRALO.ini");
    }
}

// Files the reader would misread or that would grow on every save are reported,
// read as empty and never rewritten.
TEST_F(SettingsStore, MalformedOrOversizedFileIsReportedAndLeftUnchanged)
{
    const struct {
        const char* name;
        // The NUL case gives its length of 23 because a plain literal would stop at the NUL. Three
        // cases hold a good Color before the fault, so using the part read so far would show. The
        // oversized one passes the limit by its first 19 bytes.
        QByteArray content;
        const char* problem;
    } cases[] = {
        {"NUL in a value", QByteArray("[btnPulse]\nColor=2\0junk\n", 23), "NUL byte"},
        {"header without ]", "[MainForm\nTop=5\n", "line 1 opens a section"},
        {"header without ] later", "[btnPulse]\nColor=3\n[MainForm\nTop=5\n", "line 3 opens a section"},
        {"oversized", "[btnPulse]\nColor=4\n" + QByteArray(MaxIniFileSize, ';'), "larger than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(FUserFile, c.content);
        int32_t colour = -7;
        FData.RecallColorButtonState("btnPulse", colour);
        EXPECT_EQ(colour, -7) << "a value from a malformed file was used";
        EXPECT_TRUE(TIniFile(FUserFile).Problem().contains(QLatin1String(c.problem)))
            << TIniFile(FUserFile).Problem().toStdString();
        try {
            FData.SaveColorButtonState("btnPulse", 9);
            ADD_FAILURE() << "saved over a malformed file";
        } catch (const EIniWriteError& error) {
            // The colon shows that a reason follows the path here, unlike the plain message of a
            // folder that cannot be created.
            EXPECT_TRUE(QString::fromStdString(error.what()).startsWith("Unable to write to " + FUserFile + ": "))
                << error.what();
        }
        EXPECT_EQ(ReadText(FUserFile), c.content);
    }
}

TEST_F(SettingsStore, SettingsThatAreNoRegularFileAreNotOpened)
{
    // A FIFO would block the reader forever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(FUserFile).constData(), 0600), 0);
    QRect geometry(1, 2, 3, 4);
    FData.RecallFormSizePosition("MainForm", geometry);
    EXPECT_EQ(geometry, QRect(1, 2, 3, 4));
    EXPECT_THROW(FData.SaveFormSizePosition("MainForm", QRect()), EIniWriteError);
    // The save must refuse and not replace the FIFO: had it put a new file in its place, isFile()
    // would be true.
    EXPECT_TRUE(QFileInfo(FUserFile).exists() && !QFileInfo(FUserFile).isFile());
}

} // namespace
