// Version information of a program file: the program's own version for the main
// window's label and the splash screen, or that of another file. How a file carries
// it on Linux is described in VersionResourceFormat.h; the program's own comes from
// the build (the project version).
#pragma once

#include "VersionResourceFormat.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace pyralo {

// Values are the Windows language identifiers.
enum TLanguage : uint16_t {
    lnArabic = 1025, lnBulgarian = 1026, lnCatalan = 1027, lnTraditionalChinese = 1028, lnCzech = 1029,
    lnDanish = 1030, lnGerman = 1031, lnGreek = 1032, lnUSEnglish = 1033, lnCastilianSpanish = 1034,
    lnFinnish = 1035, lnFrench = 1036, lnHebrew = 1037, lnHungarian = 1038, lnIcelandic = 1039,
    lnItalian = 1040, lnJapanese = 1041, lnKorean = 1042, lnDutch = 1043, lnNorwegianBokmal = 1044,
    lnPolish = 1045, lnBrazilianPortuguese = 1046, lnRhaetoRomanic = 1047, lnRomanian = 1048,
    lnRussian = 1049, lnCroatoSerbian = 1050, lnSlovak = 1051, lnAlbanian = 1052, lnSwedish = 1053,
    lnThai = 1054, lnTurkish = 1055, lnUrdu = 1056, lnBahasa = 1057, lnSimplifiedChinese = 2052,
    lnSwissGerman = 2055, lnUKEnglish = 2057, lnMexicanSpanish = 2058, lnBelgianFrench = 2060,
    lnSwissItalian = 2064, lnBelgianDutch = 2067, lnNorwegianNynorsk = 2068, lnPortuguese = 2070,
    lnSerboCroatian = 2074, lnCanadianFrench = 3084, lnSwissFrench = 4108,
};

// Values are the code pages.
enum TCharacterSet : uint16_t {
    csASCII = 0, csJapan = 932, csKorea = 949, csTaiwan = 950, csUnicode = 1200, csLatin2 = 1250,
    csCyrillic = 1251, csMultilingual = 1252, csGreek = 1253, csTurkish = 1254, csHebrew = 1255,
    csArabic = 1256,
};

class TVersionResource {
public:
    // Reads the program's own file at once.
    TVersionResource();

    const QString& FileName() const { return FFileName; }
    // Setting a property reads again and raises OnChange. A language or character
    // set outside its enumeration throws std::invalid_argument without a message.
    void SetFileName(const QString& fileName);
    bool StoreFileName() const { return FStoreFileName; }
    TLanguage Language() const { return FLanguage; }
    void SetLanguage(TLanguage language);
    TCharacterSet CharacterSet() const { return FCharacterSet; }
    void SetCharacterSet(TCharacterSet characterSet);

    const TVersionInfo& VersionInfo() const { return FVersionInfo; }

    std::function<void(TVersionResource* sender)> OnChange;

    // The file with this program's own version resource: the program, or the
    // shared library its code was loaded from.
    static QString OwnFileName();

private:
    void ReadVersionInfo();
    void Changed();

    QString FFileName;
    bool FStoreFileName = false;
    TLanguage FLanguage = lnUSEnglish;
    TCharacterSet FCharacterSet = csMultilingual;
    TVersionInfo FVersionInfo;
};

// "V" + file version, for the main window's version label.
QString VersionLabelText(const TVersionInfo& info);
// "Version: " + file version, the splash screen's line.
QString SplashVersionText(const TVersionInfo& info);

} // namespace pyralo
