// The settings store: save and recall of window geometry and control states in the
// user's PYRALO.ini, and the service level from the administrator's PYRALO.ini.
// Works on plain values; the GUI layer moves them to and from its controls.
// Nothing is cached: every operation opens the file, reads or writes, and closes it.
// A recall whose key is missing or not a number leaves the value as it was.
// A refused write throws EIniWriteError ("Unable to write to " + path) and the file
// keeps its previous content; text that would corrupt the file throws EInvalidIniText.
#pragma once

#include "AppPaths.h"
#include "IniFile.h"
#include "ServiceLevel.h"

#include <QList>
#include <QMap>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace pyralo {

class TGlobalData {
public:
    // Section of the service level in the administrator's file:
    //   [Service]
    //   Level=0|1|2      (slUser, slCalibration, slFactory; anything else is slUser)
    static constexpr char ServiceSection[] = "Service";
    static constexpr char ServiceLevelKey[] = "Level";

    // Settings file in the user's folder (AppFilesPath) and service file in the
    // administrator's folder (SystemConfigPath).
    TGlobalData();
    // Explicit files, for tools and tests. The service file counts only when it
    // and its folder belong to trustedOwner (root in the program) and nobody else
    // may write them.
    TGlobalData(QString settingsFileName, QString serviceFileName, uid_t trustedOwner = 0);

    const QString& SettingsFileName() const { return FSettingsFileName; }
    const QString& ServiceFileName() const { return FServiceFileName; }
    uid_t TrustedOwner() const { return FTrustedOwner; }

    // Window: keys "Top", "Left", "Width", "Height" (outer geometry).
    void SaveFormSizePosition(const QString& section, const QRect& geometry) const;
    void RecallFormSizePosition(const QString& section, QRect& geometry) const;

    // A window's place and state: the keys above (the frame's top left, the client
    // size) and "Maximized" (1 or 0). Each part only when stored; a file without
    // "Maximized" is read as a window that was not maximised.
    struct TWindowState {
        std::optional<int> Left, Top, Width, Height;
        bool Maximized = false;
    };
    void SaveWindowState(const QString& section, const QRect& normalGeometry, bool maximized) const;
    TWindowState RecallWindowState(const QString& section) const;

    // Colour-picker button: key "Color", a signed 32-bit colour number.
    void SaveColorButtonState(const QString& section, int32_t colour) const;
    void RecallColorButtonState(const QString& section, int32_t& colour) const;

    // Check box: key "State", written 1 or 0, read as checked for any non-zero number.
    void SaveCheckboxState(const QString& section, bool checked) const;
    void RecallCheckboxState(const QString& section, bool& checked) const;

    // Folder-entry box: key "Folder".
    void SaveAdvDirectoryEdit(const QString& section, const QString& folder) const;
    void RecallAdvDirectoryEdit(const QString& section, QString& folder) const;

    // Panel: keys "Top", "Left", "Width", "Height".
    void SavePanelSize(const QString& section, const QRect& geometry) const;
    void RecallPanelSize(const QString& section, QRect& geometry) const;

    // Grid: keys "0", "1", ... (column widths), then "Width" and "Height";
    // a grid without columns writes nothing.
    void SaveGridColumnWidths(const QString& section, const QList<int>& columnWidths, int width, int height) const;
    void RecallGridColumnWidths(const QString& section, QList<int>& columnWidths, int& width, int& height) const;

    // Files used lately, newest first: keys "File0", "File1", ... up to
    // RecentFileCount, those past the list written empty. Empty names are skipped.
    static constexpr int RecentFileCount = 8;
    void SaveRecentFiles(const QString& section, const QStringList& files) const;
    QStringList RecallRecentFiles(const QString& section) const;

    // Read from the administrator's file only, never from the user's file. A file
    // that others than its trusted owner could have written gives slUser and a
    // logged warning saying why.
    TServicelevel ServiceLevel() const;

    // The level and where it came from, in plain words (for diagnosis).
    struct TServiceLevelOrigin {
        TServicelevel Level = slUser;
        QString Source;
    };
    TServiceLevelOrigin ServiceLevelWithOrigin() const;

    // Values of one section of the administrator's file (the laboratory's
    // identity on its certificates), for the keys given: only those present.
    // A file others could have written gives none, with a logged warning.
    QMap<QString, QString> AdministratorSection(const QString& section,
                                                const QStringList& keys) const;

private:
    void SaveGeometry(const QString& section, const QRect& geometry) const;
    void RecallGeometry(const QString& section, QRect& geometry) const;

    QString FSettingsFileName;
    QString FServiceFileName;
    uid_t FTrustedOwner = 0;
};

} // namespace pyralo
