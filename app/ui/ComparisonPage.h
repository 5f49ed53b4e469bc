// The COMPARISON page: the instrument's latest comparison in read-only fields,
// and a report collected from them that can be cleared, copied and printed.
// The texts and the report lines come from sensors/Comparison.
#pragma once

#include "Comparison.h"
#include "StationRecorder.h"
#include "UserDialogs.h"

#include <QWidget>

#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pyralo {

class TCommsData;

class TComparisonPage : public QWidget {
    Q_OBJECT
public:
    // showPage brings this page to the front.
    TComparisonPage(std::function<TCommsData&()> comms, IUserDialogs& dialogs, std::function<void()> showPage,
                    QWidget* parent);

    // Asks for the printer and prints the report on it (PrintOnChosenPrinter);
    // replaceable so tests can see the text instead of a printer.
    std::function<void(const QString& report)> PrintReport;

    QPlainTextEdit* Report() const { return RichEdit; }

    void btnComparisonClick();
    void btnAddToReportClick();
    void ButtonGroup1Items0Click(); // "Clear"
    void ButtonGroup1Items1Click(); // "Copy all"
    void ButtonGroupItems2Click();  // "Print"

private:
    void Show(const TComparisonTexts& texts);
    TComparisonTexts Shown() const;
    QLineEdit* Field(const char* name);

    std::function<TCommsData&()> FComms;
    IUserDialogs& FDialogs;
    std::function<void()> FShowPage;
    QLineEdit *edCompareBegin, *edCompareEnd, *edSensorModelRef, *edSensorModelDut, *edSensitivityRef,
        *edSensitivityDut, *edAnalogCaldateRef, *edAnalogCaldateDut, *edSensorSerialRef, *edSensorSerialDut,
        *edDigitalCaldateRef, *edDigitalCaldateDut, *edTotalRef, *edTotalDut, *edCompareResult;
    QPlainTextEdit* RichEdit = nullptr;
    QPushButton* btnAddToReport = nullptr;
    // The instrument whose comparison the fields show.
    TRecordedInstrument FComparedInstrument;
};

// Asked when CUPS knows no printer at all.
inline constexpr char NoPrinterText[] =
    "No printer is set up. Add one in the system's printer settings (CUPS), then print again.";
// Title of the print job, as the queue shows it.
inline constexpr char ReportJobTitle[] = "PYRALO comparison report";

// Writes plain text in a monospaced font as a PDF file (A4).
void WriteReportPdf(const QString& text, const QString& fileName);

// Offers the printers CUPS knows, its default one chosen, and prints text on the
// chosen one; says which printer and job it went to. Nothing happens when the
// question is cancelled. Throws when CUPS knows no printer or refuses the job.
void PrintOnChosenPrinter(const QString& text, IUserDialogs& dialogs);

} // namespace pyralo
