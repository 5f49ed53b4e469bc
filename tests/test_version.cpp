// Version information: the program's own version from the build, files without
// version information, and the decoding rules of the fixed part and string table.
#include "Version.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pyralo;

namespace {

// Gathers fifteen texts for AllEmpty. A text added to TVersionInfo has to be added here as well,
// or the tests for files without version information will not look at it.
QStringList AllTexts(const TVersionInfo& info)
{
    return {info.Comment(),          info.CompanyName(),     info.FileDescription(), info.FileVersion(),
            info.InternalName(),     info.LegalCopyright(),  info.LegalTradeMarks(), info.OriginalFileName(),
            info.PrivateBuild(),     info.ProductName(),     info.ProductVersion(),  info.SpecialBuild(),
            info.FileOS(),           info.FileType(),        info.FileSubType()};
}

bool AllEmpty(const TVersionInfo& info)
{
    const QStringList texts = AllTexts(info);
    return std::all_of(texts.begin(), texts.end(), [](const QString& t) { return t.isEmpty(); });
}

TEST(OwnVersion, ComesFromTheBuildAndGivesTheWindowTexts)
{
    // A resource that was given no name reads the running program's own file, and StoreFileName is
    // false while that is the name in use. The numbers below are literals, so a new program
    // version means changing them here and in the other tests that read the program.
    const TVersionResource resource;
    EXPECT_EQ(resource.FileName(), TVersionResource::OwnFileName());
    EXPECT_FALSE(resource.StoreFileName());
    EXPECT_EQ(resource.VersionInfo().FileVersion(), "1.1.0.0");
    EXPECT_EQ(resource.VersionInfo().ProductVersion(), "1.1.0.0");
    EXPECT_EQ(resource.VersionInfo().FileType(), "Application");
    EXPECT_EQ(resource.VersionInfo().ProductName(), "PYRALO2");
    EXPECT_EQ(VersionLabelText(resource.VersionInfo()), "V1.1.0.0");
    EXPECT_EQ(SplashVersionText(resource.VersionInfo()), "Version: 1.1.0.0");
}

TEST(OwnVersion, CopyOfTheProgramReadsTheSameAndRaisesOnChange)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath("PYRALO2");
    ASSERT_TRUE(QFile::copy(TVersionResource::OwnFileName(), copy));

    TVersionResource resource;
    int changes = 0;
    // The handler is set before the first SetFileName so that this change is counted, and it must
    // run exactly once for it.
    resource.OnChange = [&](TVersionResource* sender) {
        EXPECT_EQ(sender, &resource);
        ++changes;
    };
    resource.SetFileName(copy);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(resource.StoreFileName());
    EXPECT_EQ(resource.VersionInfo().FileVersion(), "1.1.0.0");

    // Going back to the program's own file turns StoreFileName off again: it follows the current
    // name and does not remember that another was set.
    resource.SetFileName(TVersionResource::OwnFileName());
    EXPECT_FALSE(resource.StoreFileName());
}

TEST(FilesWithoutVersionInformation, GiveEmptyTexts)
{
    QTemporaryDir dir;
    // Writes one test file and returns its path. The QFile closes as the lambda returns, so the
    // content is complete before a TVersionResource reads it.
    auto make = [&](const char* name, const QByteArray& content) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return file.fileName();
    };
    QFile own(TVersionResource::OwnFileName());
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    // The program's own bytes are the raw material for the damaged files: its first 64 bytes, and
    // its first half.
    const QByteArray program = own.readAll();

    const QString files[] = {
        dir.filePath("missing"),
        make("empty", ""),
        make("text.txt", "FIXED\\FileVersion=1.1.0.0\n"), // not in a program file
        make("header-only", program.left(64)),            // section table beyond the end
        make("truncated", program.left(program.size() / 2)),
        make("garbage", QByteArray(4096, '\xff')),
    };
    for (const QString& file : files) {
        // A new resource for each file, so that nothing read from an earlier file can remain. With
        // an empty version the label is just its letter, "V".
        TVersionResource resource;
        resource.SetFileName(file);
        EXPECT_TRUE(AllEmpty(resource.VersionInfo())) << file.toStdString();
        EXPECT_EQ(VersionLabelText(resource.VersionInfo()), "V");
    }
    if (QFile::exists("/bin/sh")) {
        TVersionResource resource;
        resource.SetFileName("/bin/sh");
        EXPECT_TRUE(AllEmpty(resource.VersionInfo())) << "an ELF program of someone else";
    }
}

TEST(VersionLanguage, OtherLanguageKeepsNumbersButNotStrings)
{
    TVersionResource resource;
    // The program has no German strings, so ProductName becomes empty, while the numbers and the
    // file type come from the fixed part, which has no language.
    resource.SetLanguage(lnGerman);
    EXPECT_EQ(resource.VersionInfo().FileVersion(), "1.1.0.0");
    EXPECT_EQ(resource.VersionInfo().ProductVersion(), "1.1.0.0") << "from the fixed part";
    EXPECT_EQ(resource.VersionInfo().FileType(), "Application");
    EXPECT_TRUE(resource.VersionInfo().ProductName().isEmpty());

    // Language and character set must both match a string table: US English with Unicode still
    // finds nothing, and the name returns only with the multilingual set.
    resource.SetLanguage(lnUSEnglish);
    resource.SetCharacterSet(csUnicode);
    EXPECT_TRUE(resource.VersionInfo().ProductName().isEmpty());
    resource.SetCharacterSet(csMultilingual);
    EXPECT_EQ(resource.VersionInfo().ProductName(), "PYRALO2");
}

TEST(VersionLanguage, ValuesOutsideTheEnumerationThrowWithoutMessage)
{
    TVersionResource resource;
    int changes = 0;
    resource.OnChange = [&](TVersionResource*) { ++changes; };
    try {
        resource.SetLanguage(static_cast<TLanguage>(1024));
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "");
    }
    EXPECT_THROW(resource.SetCharacterSet(static_cast<TCharacterSet>(1251 + 1000)), std::invalid_argument);
    // A refused value leaves both settings as they were and raises no OnChange, so the check has
    // to come before the assignment.
    EXPECT_EQ(resource.Language(), lnUSEnglish);
    EXPECT_EQ(resource.CharacterSet(), csMultilingual);
    EXPECT_EQ(changes, 0);
}

// Builds a resource with a fixed part and no string table. The version ends in 65535, the largest
// part accepted; the last test shows that 65536 is refused.
QByteArray Resource(uint os, uint type, uint subType)
{
    return QStringLiteral("FIXED\\FileVersion=2.10.0.65535\nFIXED\\FileOS=%1\nFIXED\\FileType=%2\n"
                          "FIXED\\FileSubType=%3\n")
        .arg(os)
        .arg(type)
        .arg(subType)
        .toUtf8();
}

TEST(DecodeVersionInfo, FixedPartTexts)
{
    const struct {
        uint os, type, subType;
        const char *osText, *typeText, *subTypeText;
    } cases[] = {
        {4, 1, 0, "32 bit Windows", "Application", ""},
        {262148, 2, 5, "Windows NT with 32 bit Windows", "Dynamic-Link Library", ""},
        {65540, 3, 10, "32 bit Windows with MS-Dos", "Device Driver", "Communications"},
        {1, 3, 11, "Windows 3.0 or later", "Device Driver", "Unknown"},
        {196611, 4, 3, "32 bit OS/2 with Presentation Manager", "Font", "TrueType"},
        {0, 4, 0, "Unknown", "Font", "Unknown"},
        {262144, 7, 1, "Windows NT", "Static-Link Library", ""},
        {5, 6, 1, "Unknown", "Unknown", ""},
    };
    // FileOS is put together from two halves: 262144 alone reads "Windows NT", 4 alone "32 bit
    // Windows", and their sum 262148 gives both joined by "with". An unknown subtype is named
    // "Unknown" for drivers and fonts but left empty for the other types.
    for (const auto& c : cases) {
        const TVersionInfo info = DecodeVersionInfo(Resource(c.os, c.type, c.subType), 0x0409, 1252);
        EXPECT_EQ(info.FileOS(), c.osText) << c.os;
        EXPECT_EQ(info.FileType(), c.typeText) << c.type;
        EXPECT_EQ(info.FileSubType(), c.subTypeText) << c.type << "/" << c.subType;
        EXPECT_EQ(info.FileVersion(), "2.10.0.65535");
    }
}

TEST(DecodeVersionInfo, StringTableOverridesProductVersionAndNeedsAFixedPart)
{
    const QByteArray withTable = "FIXED\\FileVersion=1.2.3.4\nFIXED\\ProductVersion=1.2.0.0\n"
                                 "\\StringFileInfo\\040704B0\\ProductVersion=1.2 beta\n"
                                 "\\StringFileInfo\\040704B0\\Comments=Kommentar\n"
                                 "\\StringFileInfo\\040704B0\\FileVersion=9.9.9.9\n";
    // The table's key joins language and character set in hexadecimal, here 0407 and 04B0. The
    // German request matches and gets "1.2 beta"; the English one finds no table and falls back to
    // the fixed part's 1.2.0.0.
    const TVersionInfo german = DecodeVersionInfo(withTable, lnGerman, csUnicode);
    EXPECT_EQ(german.ProductVersion(), "1.2 beta");
    EXPECT_EQ(german.Comment(), "Kommentar");
    EXPECT_EQ(german.FileVersion(), "1.2.3.4") << "the string table's file version is not used";

    const TVersionInfo english = DecodeVersionInfo(withTable, lnUSEnglish, csMultilingual);
    EXPECT_EQ(english.ProductVersion(), "1.2.0.0");
    EXPECT_TRUE(english.Comment().isEmpty());

    // A version of three parts, a part above 65535, and strings without a fixed part: in each case
    // the whole result is empty, not just the text at fault.
    for (const char* broken : {"FIXED\\FileVersion=1.1.0\n", "FIXED\\FileVersion=1.1.0.65536\n",
                               "\\StringFileInfo\\040904E4\\ProductName=x\n"})
        EXPECT_TRUE(AllEmpty(DecodeVersionInfo(broken, lnUSEnglish, csMultilingual))) << broken;
}

} // namespace
