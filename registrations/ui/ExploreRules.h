// The data explorer's decisions that need no window: list texts, the Y-axis
// choices, the unsaved-data rule, the data warnings and the cursor read-out.
#pragma once

#include "ExploreDialogs.h"
#include "ExplorerSeries.h"

#include <QDate>
#include <QLocale>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <vector>

class QFontMetrics;

namespace pyralo {

// Start in the fixed form "yyyy-MM-dd HH:mm:ss", without a zone: the
// instrument's clock has none. The time is left out at exactly midnight.
QString RegistrationListText(TDateTime Start);
// A value axis' caption: the distinct measured units the registration gives its
// recorded channels among Channels, or Fallback when it gives none.
QString AxisUnitLabel(const TMeasurementSerie& Serie, std::initializer_list<TSensorType> Channels,
                      const QString& Fallback);
// The same over several registrations: every distinct unit, first seen first.
QString AxisUnitLabel(const std::vector<const TMeasurementSerie*>& Series,
                      std::initializer_list<TSensorType> Channels, const QString& Fallback);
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
// empty when both are empty. Merged: what opening several downloads together
// left out, first.
QString DataWarningsText(const QStringList& Skipped, const QStringList& DecodeWarnings,
                         const QStringList& Merged = {});

// What the Y-axis box says while a zoom rectangle fixes the left axis:
// "Zoomed: 120 to 480", with as many decimals as the range needs.
QString ZoomedYAxisText(double Lower, double Upper, const QLocale& Locale = QLocale::system());

// The sensor a series belongs to: its legend text without the statistic,
// "Smart sensor 4" for "Smart sensor 4 Average".
QString SensorName(const TSeriesDef& Def);

// The name an export suggests: "PY-0012345_2026-12-16.xlsx"; characters no file
// name may hold become '_', an unknown serial number is "unknown".
QString ExportFileSuggestion(const QString& Serial, const QDate& Date);

// The step under the cursor; nothing outside the registration.
std::optional<size_t> CursorStep(const TMeasurementSerie& Serie, TDateTime At);

// The read-out shortened to Width: as many whole parts (time, "name: value") as
// fit, then an ellipsis; a part is never cut. Only when not even the first part
// fits is it cut, between words.
QString ElidedReadout(const QString& Text, const QFontMetrics& Metrics, int Width);
// Between the parts of a read-out.
inline const QString ReadoutGap = QStringLiteral("   ");

// Time of the step under the cursor and the level of each listed series there;
// empty outside the registration. Series must be recorded by Serie.
QString CursorReadoutText(const TMeasurementSerie& Serie, TDateTime At,
                          const std::vector<const TSeriesDef*>& Series,
                          const QLocale& Locale = QLocale::system());

} // namespace pyralo
