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
void CheckTimesFitTheCalendar(const TParser& Parser) {
    const std::vector<TMeasurementSerie>& series = Parser.MeasurementSeries();
    for (size_t i = 0; i < series.size(); ++i) {
        const TMeasurementSerie& serie = series[i];
        const size_t steps = serie.StepCount();
        // Steps only move forward, so the last end is the latest time.
        const TDateTime latest = steps == 0 ? serie.StartDateTime() : serie.StepEnd(steps - 1);
        TDateTimeParts parts;
        if (!TryDecodeDateTime(latest, parts))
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
                std::optional<TTotalsPeriod> TotalsPer) {
    CheckTimesFitTheCalendar(Parser);
    const TCNumericScope numbers;
    std::optional<TTotals> totals;
    if (TotalsPer)
        totals = ComputeTotals(Parser, *TotalsPer);
    const TTotals* t = totals ? &*totals : nullptr;
    switch (ExportFormatFor(FileName)) {
    case TExportFormat::Xls:
        return ExportDataXls(Parser, FileName, Identity, t);
    case TExportFormat::Xlsx:
        return ExportDataXlsx(Parser, FileName, Identity, t);
    case TExportFormat::Csv:
        return ExportDataCSV(Parser, FileName, Identity, t);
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

} // namespace pyralo
