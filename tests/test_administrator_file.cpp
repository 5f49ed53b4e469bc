// The service level and guard values come only from a file that nobody but its
// trusted owner could have written; anything else gives the defaults and says why.
#include "AdministratorFile.h"
#include "dmGlobalData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace pyralo;

namespace {

// The tests expect level 2 to come out as slFactory, so a refusal, which gives slUser, cannot be
// mistaken for a successful read.
constexpr char FactoryLevel[] = "[Service]\nLevel=2\n";

// Every test starts from a fresh folder holding one acceptable file, then spoils a single property
// of it. The current user is passed as the trusted owner, so most tests need no root rights.
class AdministratorFile : public ::testing::Test {
protected:
    // The order of these three matters: each path is built from the member declared before it.
    QTemporaryDir FDir;
    QString FFolder = FDir.filePath("etc-pyralo");
    QString FFile = FFolder + "/PYRALO.ini";

    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(QDir().mkpath(FFolder));
        // Modes are set explicitly because the umask of whoever runs the tests would otherwise
        // decide them.
        Mode(FFolder, 0755);
        Write(FFile, FactoryLevel);
        Mode(FFile, 0644);
    }

    // Sets the exact mode bits, including the sticky bit, which QFile's permission flags cannot
    // express.
    static void Mode(const QString& path, mode_t mode)
    {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
    }
    // Rewriting an existing file keeps its mode, so tests that only change the content still have
    // a file with mode 0644. The content is flushed when the QFile goes out of scope.
    static void Write(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // Builds new settings at each call, so a result reflects the file as it is now and not an
    // earlier reading.
    TGlobalData::TServiceLevelOrigin Level() const
    {
        return TGlobalData(FDir.filePath("user.ini"), FFile, geteuid()).ServiceLevelWithOrigin();
    }
};

TEST_F(AdministratorFile, TrustedFileGrantsItsLevelAndNamesItself)
{
    const auto origin = Level();
    EXPECT_EQ(origin.Level, slFactory);
    EXPECT_EQ(origin.Source, FFile);
    const TAdministratorFile file = ReadAdministratorFile(FFile, geteuid());
    EXPECT_EQ(file.State, TAdministratorFile::asTrusted);
    EXPECT_EQ(file.Content, FactoryLevel);
}

TEST_F(AdministratorFile, MissingFileIsTheUserLevelWithoutComplaint)
{
    QFile::remove(FFile);
    const auto origin = Level();
    EXPECT_EQ(origin.Level, slUser);
    // A missing file is a normal state: the origin names the default, and the state is asMissing
    // rather than asRefused.
    EXPECT_TRUE(origin.Source.startsWith("default (no ")) << origin.Source.toStdString();
    EXPECT_EQ(ReadAdministratorFile(FFile, geteuid()).State, TAdministratorFile::asMissing);
}

// Each of the first two rows adds one write bit to the file's 0644: 0664 adds the group's, 0646
// the others'. The last two leave the file alone and open up its folder, since whoever can write
// there could replace the file. The sticky bit does not make such a folder acceptable.
TEST_F(AdministratorFile, FileOthersCouldWriteGrantsNothing)
{
    const struct {
        const char* name;
        mode_t fileMode, folderMode;
        const char* reason;
    } cases[] = {
        {"file writable by group", 0664, 0755, "is writable by group or others"},
        {"file writable by others", 0646, 0755, "is writable by group or others"},
        {"folder writable by group", 0644, 0775, "the folder"},
        {"sticky world-writable folder", 0644, 01777, "the folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both modes are set in every round, so no row inherits the fault of the one before.
        Mode(FFile, c.fileMode);
        Mode(FFolder, c.folderMode);
        const auto origin = Level();
        EXPECT_EQ(origin.Level, slUser);
        EXPECT_TRUE(origin.Source.contains(QLatin1String(c.reason))) << origin.Source.toStdString();
        const TAdministratorFile file = ReadAdministratorFile(FFile, geteuid());
        EXPECT_EQ(file.State, TAdministratorFile::asRefused);
        // A refusal must also withhold the content, so that a caller who overlooks the state has
        // nothing to parse.
        EXPECT_TRUE(file.Content.isEmpty());
    }
}

TEST_F(AdministratorFile, FileOfAnotherOwnerGrantsNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file away";
    // File and folder are given away one at a time, and ownership is restored after each round;
    // the second round therefore fails on the folder alone.
    for (const QString& path : {FFile, FFolder}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        const auto origin = Level();
        EXPECT_EQ(origin.Level, slUser);
        EXPECT_TRUE(origin.Source.contains("owned by user 65534")) << origin.Source.toStdString();
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 0, 0), 0);
    }
    // Root's own file in root's folder is what the program trusts.
    EXPECT_EQ(TGlobalData(FDir.filePath("user.ini"), FFile).ServiceLevel(), slFactory);
}

// Each row puts something else at the expected path. The link's target holds a valid level, which
// shows that the link itself is the ground for refusal.
TEST_F(AdministratorFile, LinksFifosAndHugeFilesGrantNothing)
{
    const QString userFile = FDir.filePath("mine.ini");
    Write(userFile, FactoryLevel);
    const struct {
        const char* name;
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        {"symbolic link", [&] { ASSERT_TRUE(QFile::link(userFile, FFile)); }, "symbolic link"},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(FFile).constData(), 0644), 0); }, "not a regular file"},
        {"folder", [&] { ASSERT_TRUE(QDir().mkdir(FFile)); }, "not a regular file"},
        {"oversized",
         [&] {
             // The text is 18 bytes long, so the file exceeds the limit by 18 bytes while still
             // starting with a valid level.
             Write(FFile, FactoryLevel + QByteArray(MaxAdministratorFileSize, ';'));
             Mode(FFile, 0644);
         },
         "larger than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // QFile::remove clears a file, link or FIFO but not a folder, which the next line handles.
        // Without this, making the next object would fail because the name is taken.
        QFile::remove(FFile);
        QDir(FFile).removeRecursively();
        c.make();
        const auto origin = Level();
        EXPECT_EQ(origin.Level, slUser);
        EXPECT_TRUE(origin.Source.contains(QLatin1String(c.reason))) << origin.Source.toStdString();
    }
}

TEST_F(AdministratorFile, MalformedTrustedFileGrantsNothing)
{
    // The length is given because the text holds a NUL: 17 bytes before it, the NUL, and 5 after
    // it make 23. Without the length, QByteArray would stop at the NUL and leave a valid file.
    Write(FFile, QByteArray("[Service]\nLevel=2\0junk\n", 23));
    EXPECT_EQ(Level().Level, slUser);
    // Here the section header lacks its closing bracket, so the level belongs to no section.
    Write(FFile, "[Service\nLevel=2\n");
    EXPECT_EQ(Level().Level, slUser);
}

} // namespace

// The laboratory's identity on certificates comes from the same file, on the
// same terms: a file others could write gives none of it.
TEST_F(AdministratorFile, SectionValuesOnlyFromATrustedFile)
{
    Write(FFile, QByteArray(FactoryLevel) +
                     "[Laboratory]\nName=Kalibrierlabor Nord\ncountrycode=NL\nLanguages=en nl\n");
    const TGlobalData settings(FDir.filePath("user.ini"), FFile, geteuid());
    const QStringList keys{"Name", "CountryCode", "Languages", "AccreditationCode"};
    // The lower-case countrycode is found and returned under the spelling that was asked for.
    // AccreditationCode is not in the file and so is left out of the map, not returned as an empty
    // value.
    const QMap<QString, QString> expected{
        {"Name", "Kalibrierlabor Nord"}, {"CountryCode", "NL"}, {"Languages", "en nl"}};
    EXPECT_EQ(settings.AdministratorSection("Laboratory", keys), expected);
    EXPECT_TRUE(settings.AdministratorSection("Customer", keys).isEmpty());
    // The settings object already exists when the mode changes, so the empty answer shows that the
    // file's permissions count at the time of the call.
    Mode(FFile, 0666);
    EXPECT_TRUE(settings.AdministratorSection("Laboratory", keys).isEmpty());
}
