// The data explorer's decisions that need no window: list texts, the Y-axis
// choices, the unsaved-data rule, the data warnings and the cursor read-out.
#pragma once

#include "ExploreDialogs.h"
#include "ExplorerSeries.h"

#include <QLocale>
#include <QRect>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <vector>

namespace pyralo {

// Start in the fixed form "yyyy-MM-dd HH:mm:ss", without a zone: the
// instrument's clock has none. The time is left out at exactly midnight.
QString RegistrationListText(TDateTime Start);
// A value axis' caption: the distinct measured units the registration gives its
// recorded channels among Channels, or Fallback when it gives none.
QString AxisUnitLabel(const TMeasurementSerie& Serie, std::initializer_list<TSensorType> Channels,
                      const QString& Fallback);
// Appended to the list line of a registration the download cut off.
QString PartialSuffix();
// Geometry inside Available: no larger than it, moved in where it sticks out.
QRect FitToScreen(const QRect& Geometry, const QRect& Available);

// The bottom axis labels: the short date, a line break, then the 24-hour time.
QString BottomAxisFormat(const QLocale& Locale = QLocale::system());

// A saved file's name as chosen: a name without extension takes the extension of
// the selected filter, or DefaultSuffix when that filter names none ("*").
QString WithFilterSuffix(const QString& FileName, const QString& SelectedFilter, const QString& DefaultSuffix);

// "Auto", "10", "20", ... "5000"; "Auto" first.
const QStringList& YAxisChoices();
// Upper end of the left axis (from 0), or nothing for "Auto".
std::optional<double> YAxisLimit(const QString& Choice);

inline const QString UnsavedDataQuestion =
    QStringLiteral("The registration was not yet saved, close anyway ?");

// True from SetData until an export succeeds; a failed export keeps it.
class TUnsavedData {
public:
    void DataSet() { FUnsaved = true; }
    void Saved() { FUnsaved = false; }
    bool Unsaved() const { return FUnsaved; }
    // Without unsaved data the window closes at once; otherwise only on Yes.
    bool MayClose(IExploreDialogs& Dialogs) const;

private:
    bool FUnsaved = false;
};

// What the download skipped and the decoder could not use, as one message;
// empty when both are empty.
QString DataWarningsText(const QStringList& Skipped, const QStringList& DecodeWarnings);

// Time of the step under the cursor and the level of each listed series there;
// empty outside the registration. Series must be recorded by Serie.
QString CursorReadoutText(const TMeasurementSerie& Serie, TDateTime At,
                          const std::vector<const TSeriesDef*>& Series,
                          const QLocale& Locale = QLocale::system());

} // namespace pyralo
