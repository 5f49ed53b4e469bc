#include "RegistrationExport.h"
#include "WallClock.h"

#include <QFileInfo>

#include <clocale>
#include <locale.h>

namespace pyralo {

TExportFormat ExportFormatFor(const QString& FileName) {
    const QString name = QFileInfo(FileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot).toUpper();
    if (extension == QLatin1String(".XLS"))
        return TExportFormat::Xls;
    if (extension == QLatin1String(".XLSX"))
        return TExportFormat::Xlsx;
    return TExportFormat::Csv;
}

namespace {

// Every format writes the step times as dates, and none holds a date past
// 9999-12-31: refused alike, before anything is written.
void CheckTimesFitTheCalendar(const TParser& Parser, const TExportSelection& Selection,
                              const TExportSettings& Settings) {
    for (const TExportPiece& piece : SelectExportPieces(Parser, Selection)) {
        const size_t i = piece.Registration;
        const TMeasurementSerie& serie = *piece.Serie;
        const size_t steps = serie.StepCount();
        // Steps only move forward, so the last end is the latest time.
        const TDateTime latest = steps == 0 ? serie.StartDateTime() : serie.StepEnd(steps - 1);
        // A shift can move the start before the calendar's first year too.
        TDateTimeParts parts;
        if (!TryDecodeDateTime(Settings.Shifted(latest), parts) ||
            !TryDecodeDateTime(Settings.Shifted(serie.StartDateTime()), parts))
            throw EExportError(QStringLiteral("Registration %1 (started %2) runs past the year 9999; "
                                              "its times cannot be exported.")
                                   .arg(i + 1)
                                   .arg(DateTimeText(serie.StartDateTime())));
    }
}

// Writers that format numbers with the C library (printf) follow the process
// locale, which Qt takes from the environment: under a German one they write
// "34,7" into a workbook's XML, which no reader accepts. While an export runs,
// its thread formats numbers in the C locale; every other category stays.
class TCNumericScope {
public:
    TCNumericScope() {
        if (const locale_t base = duplocale(LC_GLOBAL_LOCALE)) {
            FLocale = newlocale(LC_NUMERIC_MASK, "C", base);
            if (!FLocale)
                freelocale(base);
        }
        if (FLocale)
            FPrevious = uselocale(FLocale);
    }
    ~TCNumericScope() {
        if (!FLocale)
            return;
        uselocale(FPrevious);
        freelocale(FLocale);
    }
    TCNumericScope(const TCNumericScope&) = delete;
    TCNumericScope& operator=(const TCNumericScope&) = delete;

private:
    locale_t FLocale = nullptr;
    locale_t FPrevious = nullptr;
};

} // namespace

void ExportData(const TParser& Parser, const QString& FileName, const TExportIdentity& Identity,
                const TExportSelection& Selection, const TExportSettings& Settings) {
    CheckTimesFitTheCalendar(Parser, Selection, Settings);
    const TCNumericScope numbers;
    switch (ExportFormatFor(FileName)) {
    case TExportFormat::Xls:
        return ExportDataXls(Parser, FileName, Identity, Selection, Settings);
    case TExportFormat::Xlsx:
        return ExportDataXlsx(Parser, FileName, Identity, Selection, Settings);
    case TExportFormat::Csv:
        return ExportDataCSV(Parser, FileName, Identity, Selection, Settings);
    }
}

void ExportTotals(const TTotals& Totals, const QString& FileName) {
    const TCNumericScope numbers;
    switch (ExportFormatFor(FileName)) {
    case TExportFormat::Xls:
        return ExportTotalsXls(Totals, FileName);
    case TExportFormat::Xlsx:
        return ExportTotalsXlsx(Totals, FileName);
    case TExportFormat::Csv:
        return ExportTotalsCSV(Totals, FileName);
    }
}

std::optional<TTotals> ExportedTotals(const std::vector<TExportPiece>& Pieces,
                                      const TExportSettings& Settings) {
    if (!Settings.TotalsPer)
        return std::nullopt;
    std::vector<TTotalsPiece> pieces;
    pieces.reserve(Pieces.size());
    for (const TExportPiece& p : Pieces)
        pieces.push_back({p.Serie, p.FirstStep, p.StepCount});
    return ComputeTotals(pieces, *Settings.TotalsPer);
}

} // namespace pyralo
