// The COMPARISON page: the instrument's latest comparison in read-only fields,
// and a report collected from them that can be cleared, copied and printed.
// The texts and the report lines come from sensors/Comparison.
#pragma once

#include "Comparison.h"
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

    // Prints the report on the default printer; replaceable so tests see the text
    // instead of a printer. Throws when there is no printer.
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
};

// Prints plain text in a monospaced font on the system's default printer, with
// an empty job title.
void PrintOnDefaultPrinter(const QString& text);

} // namespace pyralo
