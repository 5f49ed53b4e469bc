// Reads arbitrary bytes as a settings file (the user's and the administrator's)
// and as the guard-value section, as the program does at start.
#include "IniFile.h"
#include "LinkSecrets.h"

#include <QByteArray>
#include <QLoggingCategory>

using namespace pyralo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false"));
        return true;
    }();
    (void)quiet;
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const TIniFile ini(QStringLiteral("fuzz.ini"), content);
    for (const char* section : {"Service", "MainForm", "", "btnPulse"})
        for (const char* key : {"Level", "Top", "Color", "Folder"}) {
            (void)ini.ReadString(QLatin1String(section), QLatin1String(key));
            (void)ini.ReadInteger(QLatin1String(section), QLatin1String(key));
        }
    (void)ParseIniInteger(QString::fromUtf8(content));
    (void)ParseLinkSecrets(content);
    return 0;
}
