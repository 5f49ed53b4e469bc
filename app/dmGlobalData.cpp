/*
 * Saves and recalls window, control and file-list settings in the user's ini file, and reads the
 * service level and other values from the administrator's file. Each operation builds its own
 * TIniFile; a save sets its keys and ends with UpdateFile, and a recall overwrites the caller's
 * value only if something usable is stored. The administrator's file takes another path:
 * ReadAdministratorFile first judges it against the trusted owner, and only the content of a file
 * found trusted is parsed.
 */
#include "dmGlobalData.h"

#include "AdministratorFile.h"

namespace pyralo {

namespace {

const QString TopKey = QStringLiteral("Top");
const QString LeftKey = QStringLiteral("Left");
const QString WidthKey = QStringLiteral("Width");
const QString HeightKey = QStringLiteral("Height");
const QString MaximizedKey = QStringLiteral("Maximized");

// The caller's value doubles as the default. Unlike RecallGeometryValue, this accepts any integer
// that is stored.
void RecallInteger(const TIniFile& ini, const QString& section, const QString& key, int& value)
{
    if (const auto stored = ini.ReadInteger(section, key))
        value = *stored;
}

// Far beyond any screen, and small enough that QRect's edge arithmetic cannot
// overflow; a stored position or size outside it is ignored like a non-number.
constexpr int MaxGeometryValue = 1 << 20;

// Accepts -1048576 to 1048576, both ends included. Negative positions must pass, because a window
// can lie left of or above the primary screen.
void RecallGeometryValue(const TIniFile& ini, const QString& section, const QString& key, int& value)
{
    const auto stored = ini.ReadInteger(section, key);
    if (stored && *stored >= -MaxGeometryValue && *stored <= MaxGeometryValue)
        value = *stored;
}

} // namespace

// Leaves trustedOwner at its default of 0, so the program itself accepts only a service file owned
// by root.
TGlobalData::TGlobalData()
    : TGlobalData(AppFilesPath() + QLatin1Char('/') + QLatin1String(pyralo::SettingsFileName),
                  SystemConfigPath() + QLatin1Char('/') + QLatin1String(pyralo::SettingsFileName))
{
}

TGlobalData::TGlobalData(QString settingsFileName, QString serviceFileName, uid_t trustedOwner)
    : FSettingsFileName(std::move(settingsFileName))
    , FServiceFileName(std::move(serviceFileName))
    , FTrustedOwner(trustedOwner)
{
}

void TGlobalData::SaveGeometry(const QString& section, const QRect& geometry) const
{
    TIniFile ini(FSettingsFileName);
    ini.WriteInteger(section, TopKey, geometry.top());
    ini.WriteInteger(section, LeftKey, geometry.left());
    ini.WriteInteger(section, WidthKey, geometry.width());
    ini.WriteInteger(section, HeightKey, geometry.height());
    ini.UpdateFile();
}

// Each key is recalled on its own. With only Left=100 stored, a rectangle at (10, 20) of 300 by
// 200 becomes one at (100, 20) of the same size.
void TGlobalData::RecallGeometry(const QString& section, QRect& geometry) const
{
    const TIniFile ini(FSettingsFileName);
    int top = geometry.top();
    int left = geometry.left();
    int width = geometry.width();
    int height = geometry.height();
    RecallGeometryValue(ini, section, TopKey, top);
    RecallGeometryValue(ini, section, LeftKey, left);
    RecallGeometryValue(ini, section, WidthKey, width);
    RecallGeometryValue(ini, section, HeightKey, height);
    // Moving keeps the size, as setting a window's top or left does.
    geometry = QRect(left, top, width, height);
}

void TGlobalData::SaveFormSizePosition(const QString& section, const QRect& geometry) const
{
    SaveGeometry(section, geometry);
}

void TGlobalData::RecallFormSizePosition(const QString& section, QRect& geometry) const
{
    RecallGeometry(section, geometry);
}

// Takes the normal geometry even for a maximised window, so the size to return to after maximising
// is not lost. It uses the same keys as SaveGeometry, so one section should serve one window only.
void TGlobalData::SaveWindowState(const QString& section, const QRect& normalGeometry, bool maximized) const
{
    TIniFile ini(FSettingsFileName);
    ini.WriteInteger(section, TopKey, normalGeometry.top());
    ini.WriteInteger(section, LeftKey, normalGeometry.left());
    ini.WriteInteger(section, WidthKey, normalGeometry.width());
    ini.WriteInteger(section, HeightKey, normalGeometry.height());
    ini.WriteBool(section, MaximizedKey, maximized);
    ini.UpdateFile();
}

TGlobalData::TWindowState TGlobalData::RecallWindowState(const QString& section) const
{
    const TIniFile ini(FSettingsFileName);
    // Out of range counts as not stored, as in RecallGeometryValue.
    const auto value = [&](const QString& key) -> std::optional<int> {
        const auto stored = ini.ReadInteger(section, key);
        if (stored && *stored >= -MaxGeometryValue && *stored <= MaxGeometryValue)
            return *stored;
        return std::nullopt;
    };
    TWindowState state;
    state.Left = value(LeftKey);
    state.Top = value(TopKey);
    state.Width = value(WidthKey);
    state.Height = value(HeightKey);
    // Not limited to the geometry range: any non-zero number means maximised.
    if (const auto maximized = ini.ReadInteger(section, MaximizedKey))
        state.Maximized = *maximized != 0;
    return state;
}

void TGlobalData::SavePanelSize(const QString& section, const QRect& geometry) const
{
    SaveGeometry(section, geometry);
}

void TGlobalData::RecallPanelSize(const QString& section, QRect& geometry) const
{
    RecallGeometry(section, geometry);
}

void TGlobalData::SaveColorButtonState(const QString& section, int32_t colour) const
{
    TIniFile ini(FSettingsFileName);
    ini.WriteInteger(section, QStringLiteral("Color"), colour);
    ini.UpdateFile();
}

void TGlobalData::RecallColorButtonState(const QString& section, int32_t& colour) const
{
    // The temporary TIniFile lives until the end of the full condition expression, and the result
    // is held by value in stored.
    if (const auto stored = TIniFile(FSettingsFileName).ReadInteger(section, QStringLiteral("Color")))
        colour = *stored;
}

void TGlobalData::SaveCheckboxState(const QString& section, bool checked) const
{
    TIniFile ini(FSettingsFileName);
    ini.WriteBool(section, QStringLiteral("State"), checked);
    ini.UpdateFile();
}

void TGlobalData::RecallCheckboxState(const QString& section, bool& checked) const
{
    // Read as a number although WriteBool stored it, so that 2 or -1 also counts as checked.
    if (const auto stored = TIniFile(FSettingsFileName).ReadInteger(section, QStringLiteral("State")))
        checked = *stored != 0;
}

void TGlobalData::SaveAdvDirectoryEdit(const QString& section, const QString& folder) const
{
    TIniFile ini(FSettingsFileName);
    ini.WriteString(section, QStringLiteral("Folder"), folder);
    ini.UpdateFile();
}

void TGlobalData::RecallAdvDirectoryEdit(const QString& section, QString& folder) const
{
    // An empty text that is returned as stored replaces the caller's folder; only an absent key
    // keeps it.
    if (const auto stored = TIniFile(FSettingsFileName).ReadString(section, QStringLiteral("Folder")))
        folder = *stored;
}

void TGlobalData::SaveRecentFiles(const QString& section, const QStringList& files) const {
    TIniFile ini(FSettingsFileName);
    // Writes all eight slots, so that a list that became shorter leaves no old names behind: with
    // three files, File3 to File7 become empty. Names past the eighth are not saved.
    for (int i = 0; i < RecentFileCount; ++i)
        ini.WriteString(section, QStringLiteral("File%1").arg(i),
                        i < files.size() ? files[i] : QString());
    ini.UpdateFile();
}

QStringList TGlobalData::RecallRecentFiles(const QString& section) const {
    const TIniFile ini(FSettingsFileName);
    QStringList files;
    for (int i = 0; i < RecentFileCount; ++i) {
        const std::optional<QString> file =
            ini.ReadString(section, QStringLiteral("File%1").arg(i));
        // Empty slots are left out without ending the loop, so "a", "" and "b" come back as "a",
        // "b" and the order is kept.
        if (file && !file->isEmpty())
            files << *file;
    }
    return files;
}

void TGlobalData::SaveGridColumnWidths(const QString& section, const QList<int>& columnWidths, int width,
                                       int height) const
{
    // Returns before the file is touched, so the widths and size stored earlier survive.
    if (columnWidths.isEmpty())
        return;
    TIniFile ini(FSettingsFileName);
    // Only the columns given are written: saving three columns after five leaves the keys "3" and
    // "4" untouched.
    for (qsizetype column = 0; column < columnWidths.size(); ++column)
        ini.WriteInteger(section, QString::number(column), columnWidths[column]);
    ini.WriteInteger(section, WidthKey, width);
    ini.WriteInteger(section, HeightKey, height);
    ini.UpdateFile();
}

void TGlobalData::RecallGridColumnWidths(const QString& section, QList<int>& columnWidths, int& width,
                                         int& height) const
{
    const TIniFile ini(FSettingsFileName);
    // The list's length decides which keys are read, so the caller must pass one entry per column,
    // filled with the default widths. An empty list recalls only the grid's own size.
    for (qsizetype column = 0; column < columnWidths.size(); ++column)
        RecallInteger(ini, section, QString::number(column), columnWidths[column]);
    RecallInteger(ini, section, WidthKey, width);
    RecallInteger(ini, section, HeightKey, height);
}

// Gives the level alone; the rules are kept in ServiceLevelWithOrigin, so the level in use and the
// one shown for diagnosis cannot differ.
TServicelevel TGlobalData::ServiceLevel() const
{
    return ServiceLevelWithOrigin().Level;
}

TGlobalData::TServiceLevelOrigin TGlobalData::ServiceLevelWithOrigin() const
{
    const TAdministratorFile file = ReadAdministratorFile(FServiceFileName, FTrustedOwner);
    // A missing file is an ordinary case and gives the user level without a warning; a refused one
    // gives the same level but is reported.
    switch (file.State) {
    case TAdministratorFile::asMissing:
        return {slUser, QStringLiteral("default (no %1)").arg(FServiceFileName)};
    case TAdministratorFile::asRefused:
        WarnIfRefused(file, QStringLiteral("the service level is the user level"));
        return {slUser, QStringLiteral("default (%1)").arg(file.Reason)};
    case TAdministratorFile::asTrusted:
        break;
    }
    // Parses the content that came with the trusted verdict, so the text used is the text
    // ReadAdministratorFile returned.
    const TIniFile ini(FServiceFileName, file.Content);
    // A file with a syntax problem grants nothing, even if a Level key could still be found in it.
    if (!ini.Problem().isEmpty())
        return {slUser, QStringLiteral("default (%1: %2)").arg(FServiceFileName, ini.Problem())};
    const auto stored = ini.ReadInteger(QLatin1String(ServiceSection), QLatin1String(ServiceLevelKey));
    if (!stored)
        return {slUser, QStringLiteral("default (no [Service] Level in %1)").arg(FServiceFileName)};
    // Only the exact numbers 1 and 2 raise the level. Level=3 or Level=-1 falls to slUser, so a
    // value out of range never counts as a higher right; the source still names the file, because
    // a number was found there.
    switch (*stored) {
    case slCalibration:
        return {slCalibration, FServiceFileName};
    case slFactory:
        return {slFactory, FServiceFileName};
    default:
        return {slUser, FServiceFileName};
    }
}

QMap<QString, QString> TGlobalData::AdministratorSection(const QString& section,
                                                       const QStringList& keys) const
{
    QMap<QString, QString> values;
    const TAdministratorFile file = ReadAdministratorFile(FServiceFileName, FTrustedOwner);
    WarnIfRefused(file, QStringLiteral("its [%1] section is not used").arg(section));
    if (file.State != TAdministratorFile::asTrusted)
        return values;
    const TIniFile ini(FServiceFileName, file.Content);
    // Keys that are absent are left out of the map rather than entered as empty. The result is
    // sorted by key, not in the order of the list passed in.
    for (const QString& key : keys)
        if (const auto value = ini.ReadString(section, key))
            values.insert(key, *value);
    return values;
}

} // namespace pyralo
