// What an export may replace: regular files only, links only when they may be
// followed, and a replaced file keeps its mode. Every format goes through the same
// rules, so each case runs for CSV, .xls and .xlsx.
#include "AtomicReplace.h"
#include "RegistrationExport.h"
#include "RegistrationFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace pyralo;
using namespace pyralo::fixtures;

namespace {

const TExportIdentity Identity{QStringLiteral("PY-1"), QStringLiteral("2026-03-01")};

// Decodes afresh on each call, so an export starts from a new parser holding one pulse
// registration with two records.
TParser Small() {
    TParser parser;
    parser.DecodeBytes({Registration(smPulse, Clock(2026, 1, 1, 0, 0, 0), 60, {Pulse(1), Pulse(2)})});
    return parser;
}

// POSIX calls need the name in the file system's own encoding. The result is a temporary, so a
// pointer from constData() holds only until the end of the expression that calls it.
QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// Uses lstat, not stat, so a link is reported as a link and not as the file it leads to. If the
// call fails, the failure is recorded and a zeroed struct comes back.
struct stat LStat(const QString& path) {
    struct stat s {};
    EXPECT_EQ(::lstat(Native(path).constData(), &s), 0) << path.toStdString();
    return s;
}

// A failed ASSERT leaves just this helper, not the calling test. The QFile destructor flushes and
// closes, so the text is on disk when the helper returns.
void WriteText(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hidden brings in dot files, and System brings in FIFOs, sockets and dangling links, which QDir
// would otherwise leave out. Sorting by name lets the result be compared with a literal list.
QStringList Entries(const QString& path) {
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                QDir::Name);
}

// The parameter is the file suffix without its dot. ExportData is given no separate format, so the
// suffix in the name is all that tells the three runs apart.
class ExportTarget : public testing::TestWithParam<const char*> {
protected:
    QTemporaryDir FDir;
    QString Name(const QString& stem) const { return stem + QLatin1Char('.') + QLatin1String(GetParam()); }
    // A skip or a fatal failure in SetUp keeps the test body from running at all.
    void SetUp() override {
        if (QLatin1String(GetParam()) == QLatin1String("xls") && !XlsExportAvailable())
            GTEST_SKIP() << "this build has no .xls writer";
        ASSERT_TRUE(FDir.isValid());
    }
    void Export(const QString& target) { ExportData(Small(), target, Identity); }
    // The message has to hold both the full path and the reason. An exception of another type is
    // not caught here and fails the test by itself.
    void ExpectRefused(const QString& target, const char* reason) {
        try {
            Export(target);
            ADD_FAILURE() << "exported to " << target.toStdString();
        } catch (const EExportError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(target)) << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(reason))) << e.what();
        }
    }
};

TEST_P(ExportTarget, FifoAndSocketAreRefusedAndStayWhatTheyWere) {
    // Nothing reads this FIFO, so a plain blocking open for writing would hang. The refusal has to
    // come from looking at the file type.
    const QString fifo = FDir.filePath(Name("fifo"));
    ASSERT_EQ(::mkfifo(Native(fifo).constData(), 0644), 0);
    ExpectRefused(fifo, "not a regular file");
    EXPECT_TRUE(S_ISFIFO(LStat(fifo).st_mode));

    const QString socketPath = FDir.filePath(Name("sock"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because strcpy also writes the terminating zero into the fixed-size sun_path.
    ASSERT_LT(Native(socketPath).size(), qsizetype(sizeof address.sun_path));
    std::strcpy(address.sun_path, Native(socketPath).constData());
    // bind creates the socket's entry in the folder, and closing the descriptor does not remove
    // it, so it is still listed at the end.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ExpectRefused(socketPath, "not a regular file");
    EXPECT_TRUE(S_ISSOCK(LStat(socketPath).st_mode));
    ::close(fd);
    EXPECT_EQ(Entries(FDir.path()), (QStringList{Name("fifo"), Name("sock")})) << "temporary file left";
}

TEST_P(ExportTarget, OwnLinkIsFollowedAndTheRealFileKeepsItsMode) {
    // The real file sits in a folder apart from the link, so a temporary file left beside either
    // of them can be told from the other's neighbours.
    QDir().mkpath(FDir.filePath("real"));
    const QString real = FDir.filePath("real/" + Name("data"));
    WriteText(real, "earlier");
    ASSERT_EQ(::chmod(Native(real).constData(), 0640), 0);
    const QString link = FDir.filePath(Name("link"));
    ASSERT_TRUE(QFile::link(real, link));

    Export(link);
    EXPECT_TRUE(S_ISLNK(LStat(link).st_mode)) << "the link itself was replaced";
    EXPECT_NE(ReadAll(real), "earlier");
    // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits.
    EXPECT_EQ(LStat(real).st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(FDir.filePath("real")), QStringList{Name("data")}) << "temporary file left";
}

TEST_P(ExportTarget, NewFileGetsTheDefaultModeAndReplacedFileKeepsItsOwn) {
    const QString target = FDir.filePath(Name("new"));
    // The umask can be read only by setting it, so it is changed and put back at once. With a
    // umask of 022 a new file is expected to get 0666 & ~022 = 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    Export(target);
    EXPECT_EQ(LStat(target).st_mode & 07777, 0666u & ~mask);
    ASSERT_EQ(::chmod(Native(target).constData(), 0600), 0);
    Export(target);
    EXPECT_EQ(LStat(target).st_mode & 07777, 0600u);
}

TEST_P(ExportTarget, LinksThatMayNotBeFollowedAreRefusedAndNothingChanges) {
    const QString real = FDir.filePath(Name("victim"));
    WriteText(real, "victim");
    // A sticky world-writable folder, as /tmp is.
    const QString shared = FDir.filePath("shared");
    QDir().mkpath(shared);
    // Set with chmod because the umask cuts the mode that mkpath gives.
    ASSERT_EQ(::chmod(Native(shared).constData(), 01777), 0);
    // This link belongs to the user running the test, and the same kind of link is followed in
    // OwnLinkIsFollowedAndTheRealFileKeepsItsMode. The folder alone makes the difference.
    const QString trap = shared + QLatin1Char('/') + Name("trap");
    ASSERT_TRUE(QFile::link(real, trap));
    ExpectRefused(trap, "folder anyone may write to");

    const QString dangling = FDir.filePath(Name("dangling"));
    ASSERT_TRUE(QFile::link(FDir.filePath("nowhere"), dangling));
    ExpectRefused(dangling, "symbolic link to nothing");

    // Giving a link to another user needs root, so other users skip this part. lchown changes the
    // owner of the link and leaves its target alone.
    if (::geteuid() == 0) {
        const QString foreign = FDir.filePath(Name("foreign"));
        ASSERT_TRUE(QFile::link(real, foreign));
        ASSERT_EQ(::lchown(Native(foreign).constData(), 65534, 65534), 0);
        ExpectRefused(foreign, "symbolic link of another user");
    }
    EXPECT_EQ(ReadAll(real), "victim");
    EXPECT_FALSE(QFileInfo::exists(FDir.filePath("nowhere")));
    EXPECT_EQ(Entries(shared), QStringList{Name("trap")});
}

INSTANTIATE_TEST_SUITE_P(Formats, ExportTarget, testing::Values("csv", "xls", "xlsx"));

// A write the system refuses (here a file size limit; a full disk alike) names the
// file and the system's reason, and the earlier file stays.
TEST(ExportWriteError, NamesTheFileAndTheReasonAndKeepsTheEarlierFile) {
    std::vector<TSampleData> records;
    // The cast comes before the multiplication because 19999 * 1000003 does not fit in 32 bits.
    // Counts of up to 11 digits on 20000 rows take the file well past the 64 KiB limit.
    for (int i = 0; i < 20000; ++i)
        records.push_back(Pulse(static_cast<uint64_t>(i) * 1000003u));
    TParser big;
    big.DecodeBytes({Registration(smPulse, Clock(2026, 1, 1, 0, 0, 0), 60, records)});
    QTemporaryDir dir;
    for (const char* name : {"big.csv", "big.xls"}) {
        if (QLatin1String(name).endsWith(QLatin1String(".xls")) && !XlsExportAvailable())
            continue;
        const QString target = dir.filePath(QLatin1String(name));
        WriteText(target, "earlier");
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write fails with EFBIG instead and the exporter can report it.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        // Lowering the soft limit and leaving the hard one lets an ordinary user raise it again
        // afterwards.
        small.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &small);
        // Stays empty if the export succeeds, and then the comparison of the message fails.
        QString message;
        try {
            ExportData(big, target, Identity);
        } catch (const EExportError& e) {
            message = QString::fromUtf8(e.what());
        }
        // The limit holds for the whole process, so it is put back before the results are looked
        // at.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(message, QStringLiteral("Cannot write \"%1\": File too large").arg(target)) << name;
        EXPECT_EQ(ReadAll(target), "earlier");
    }
    EXPECT_EQ(Entries(dir.path()), (QStringList{"big.csv", "big.xls"})) << "temporary file left";
}

} // namespace
