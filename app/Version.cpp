/*
 * Embeds the program's own version text in an ELF section and reads such a section back from a
 * chosen file. Each setter of TVersionResource stores its value and goes through Changed, which
 * reads and decodes the file anew and then raises OnChange. The file name, language and character
 * set together decide what FVersionInfo holds, and the two label functions format its file
 * version.
 */
#include "Version.h"

#include "AppPaths.h"

#include <algorithm>
#include <stdexcept>

#ifndef PYRALO_FILE_VERSION
#error "PYRALO_FILE_VERSION must come from the build (the project version)"
#endif

namespace pyralo {

namespace {

// The program's own version resource, found in its file like any other file's.
[[gnu::used, gnu::section(".pyralo_version")]] const char OwnVersionResource[] =
    "FIXED\\FileVersion=" PYRALO_FILE_VERSION "\n"
    "FIXED\\ProductVersion=" PYRALO_FILE_VERSION "\n"
    "FIXED\\FileOS=0\n"
    "FIXED\\FileType=1\n"
    "FIXED\\FileSubType=0\n"
    "\\StringFileInfo\\040904E4\\FileDescription=PYRALO2\n"
    "\\StringFileInfo\\040904E4\\InternalName=PYRALO2\n"
    "\\StringFileInfo\\040904E4\\OriginalFileName=PYRALO2\n"
    "\\StringFileInfo\\040904E4\\ProductName=PYRALO2\n"
    "\\StringFileInfo\\040904E4\\ProductVersion=" PYRALO_FILE_VERSION "\n";

// The identifiers have gaps (1057 is followed by 2052), so membership is tested against this list
// and not a range. A language added to the enumeration must be added here too, or SetLanguage
// throws for it.
constexpr TLanguage AllLanguages[] = {
    lnArabic, lnBulgarian, lnCatalan, lnTraditionalChinese, lnCzech, lnDanish, lnGerman, lnGreek,
    lnUSEnglish, lnCastilianSpanish, lnFinnish, lnFrench, lnHebrew, lnHungarian, lnIcelandic, lnItalian,
    lnJapanese, lnKorean, lnDutch, lnNorwegianBokmal, lnPolish, lnBrazilianPortuguese, lnRhaetoRomanic,
    lnRomanian, lnRussian, lnCroatoSerbian, lnSlovak, lnAlbanian, lnSwedish, lnThai, lnTurkish, lnUrdu,
    lnBahasa, lnSimplifiedChinese, lnSwissGerman, lnUKEnglish, lnMexicanSpanish, lnBelgianFrench,
    lnSwissItalian, lnBelgianDutch, lnNorwegianNynorsk, lnPortuguese, lnSerboCroatian, lnCanadianFrench,
    lnSwissFrench,
};

constexpr TCharacterSet AllCharacterSets[] = {
    csASCII, csJapan, csKorea, csTaiwan, csUnicode, csLatin2, csCyrillic, csMultilingual, csGreek,
    csTurkish, csHebrew, csArabic,
};

template <typename T, size_t N>
bool IsOneOf(T value, const T (&values)[N])
{
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

} // namespace

TVersionResource::TVersionResource()
    : FFileName(OwnFileName())
{
    // Read directly and not through Changed: OnChange cannot have been assigned yet.
    ReadVersionInfo();
}

QString TVersionResource::OwnFileName()
{
    // The program itself, or the program library of ours that holds its code.
    return LoadedFileOf(OwnVersionResource);
}

void TVersionResource::SetFileName(const QString& fileName)
{
    FFileName = fileName;
    FStoreFileName = fileName != OwnFileName();
    Changed();
}

void TVersionResource::SetLanguage(TLanguage language)
{
    // Checked before the assignment, so a throw leaves the language and the decoded texts as they
    // were.
    if (!IsOneOf(language, AllLanguages))
        throw std::invalid_argument("");
    FLanguage = language;
    Changed();
}

void TVersionResource::SetCharacterSet(TCharacterSet characterSet)
{
    if (!IsOneOf(characterSet, AllCharacterSets))
        throw std::invalid_argument("");
    FCharacterSet = characterSet;
    Changed();
}

void TVersionResource::ReadVersionInfo()
{
    const auto resource = ReadVersionResource(FFileName);
    // A file without a readable resource clears the texts, so none remain from the file read
    // before.
    FVersionInfo = resource ? DecodeVersionInfo(*resource, FLanguage, FCharacterSet) : TVersionInfo{};
}

void TVersionResource::Changed()
{
    ReadVersionInfo();
    // Raised after the new texts are in place, even when the value set equals the old one.
    if (OnChange)
        OnChange(this);
}

QString VersionLabelText(const TVersionInfo& info)
{
    return QStringLiteral("V") + info.FileVersion();
}

QString SplashVersionText(const TVersionInfo& info)
{
    return QStringLiteral("Version: ") + info.FileVersion();
}

} // namespace pyralo
