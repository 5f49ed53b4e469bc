/*
 * Reads the instrument's latest comparison on btnComparisonClick, fills the fields through Show
 * and enables ADD TO REPORT. btnAddToReportClick takes the values back out of the fields through
 * Shown, appends the formatted lines to RichEdit and records them as a station event. The fields
 * and FComparedInstrument are the state those two clicks share, so adding to the report needs no
 * link to the instrument. Printing goes through the replaceable PrintReport, which by default
 * makes a temporary PDF and sends it to a CUPS printer.
 */
#include "ComparisonPage.h"

#include "CertificatePrinter.h"
#include "dmComms.h"
#include "RecordFacts.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageSize>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QVBoxLayout>

namespace pyralo {

namespace {

// Used for the report pane and for the PDF, so text lined up with spaces stays lined up in both.
// Where Courier New is not installed, the style hint steers Qt to another typewriter-like family.
QFont ReportFont() {
    QFont font(QStringLiteral("Courier New"), 8);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

} // namespace

void WriteReportPdf(const QString& text, const QString& fileName) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(QString::fromLatin1(ReportJobTitle));
    QTextDocument document;
    document.setDefaultFont(ReportFont());
    // Plain text, so characters such as < or & in a report line are printed as they are and not
    // read as markup.
    document.setPlainText(text);
    document.print(&printer);
    // QTextDocument::print returns no result, so success is judged afterwards from the printer
    // state and the file. QFileInfo gives size 0 for a missing file as well as for an empty one,
    // so both cases throw.
    if (printer.printerState() == QPrinter::Error || !QFileInfo(fileName).size())
        throw std::runtime_error("The report could not be made ready for printing.");
}

// The printer is settled before any file is made, so an empty printer list or a cancelled question
// leaves nothing behind on disk.
void PrintOnChosenPrinter(const QString& text, IUserDialogs& dialogs) {
    const QStringList printers = cupsPrinters();
    if (printers.isEmpty())
        throw std::runtime_error(NoPrinterText);
    const std::optional<QString> printer = dialogs.ChoosePrinter(printers, cupsDefaultPrinter());
    if (!printer)
        return;
    // CUPS takes a copy of the file while the job is sent, so it can go afterwards.
    QTemporaryDir folder;
    // QTemporaryDir does not throw when the folder cannot be created; without this check the PDF
    // would be written to an unusable path.
    if (!folder.isValid())
        throw std::runtime_error("No temporary folder for the printout: " +
                                 folder.errorString().toStdString());
    const QString pdf = folder.filePath(QStringLiteral("comparison-report.pdf"));
    WriteReportPdf(text, pdf);
    const int job = printCertificate(*printer, pdf, QString::fromLatin1(ReportJobTitle));
    dialogs.Information(
        QStringLiteral("The report was sent to the printer %1 (job %2).").arg(*printer).arg(job));
}

// The link is passed as a function and asked for at each use, so the page holds no reference to
// it. The fields must be created before the rows below place them in the grid.
TComparisonPage::TComparisonPage(std::function<TCommsData&()> comms, IUserDialogs& dialogs,
                                 std::function<void()> showPage, QWidget* parent)
    : QWidget(parent), FComms(std::move(comms)), FDialogs(dialogs), FShowPage(std::move(showPage)) {
    setObjectName(QStringLiteral("CompareSheet"));
    PrintReport = [this](const QString& text) { PrintOnChosenPrinter(text, FDialogs); };

    edCompareBegin = Field("edCompareBegin");
    edCompareEnd = Field("edCompareEnd");
    edSensorModelRef = Field("edSensorModelRef");
    edSensorModelDut = Field("edSensorModelDut");
    edSensitivityRef = Field("edSensitivityRef");
    edSensitivityDut = Field("edSensitivityDut");
    edAnalogCaldateRef = Field("edAnalogCaldateRef");
    edAnalogCaldateDut = Field("edAnalogCaldateDut");
    edSensorSerialRef = Field("edSensorSerialRef");
    edSensorSerialDut = Field("edSensorSerialDut");
    edDigitalCaldateRef = Field("edDigitalCaldateRef");
    edDigitalCaldateDut = Field("edDigitalCaldateDut");
    edTotalRef = Field("edTotalRef");
    edTotalDut = Field("edTotalDut");
    edCompareResult = Field("edCompareResult");

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Reference sensor"), this), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Compared sensor"), this), 0, 2);
    // A null dut marks a value that belongs to the comparison as a whole: its one field then spans
    // both sensor columns. Row 1 puts edCompareBegin across columns 1 and 2, while row 3 puts the
    // two model fields side by side.
    auto row = [&](int r, const char* label, QLineEdit* ref, QLineEdit* dut) {
        grid->addWidget(new QLabel(QString::fromLatin1(label), this), r, 0);
        if (dut) {
            grid->addWidget(ref, r, 1);
            grid->addWidget(dut, r, 2);
        } else {
            grid->addWidget(ref, r, 1, 1, 2);
        }
    };
    row(1, "Compare begin", edCompareBegin, nullptr);
    row(2, "Compare finish", edCompareEnd, nullptr);
    row(3, "Sensor model", edSensorModelRef, edSensorModelDut);
    row(4, "Analog sensor sensitivity", edSensitivityRef, edSensitivityDut);
    row(5, "Analog input calibration date", edAnalogCaldateRef, edAnalogCaldateDut);
    row(6, "Digital sensor serial", edSensorSerialRef, edSensorSerialDut);
    row(7, "Digital sensor calibration date", edDigitalCaldateRef, edDigitalCaldateDut);
    row(8, "Accumulated Wh/m2", edTotalRef, edTotalDut);
    row(9, "Result of the comparison (%)", edCompareResult, nullptr);

    RichEdit = new QPlainTextEdit(this);
    RichEdit->setObjectName(QStringLiteral("RichEdit"));
    RichEdit->setReadOnly(true);
    // Each report line stays on one line however narrow the window is, so its columns are not
    // broken up.
    RichEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit->setFont(ReportFont());

    btnAddToReport = new QPushButton(QStringLiteral("ADD TO REPORT"), this);
    btnAddToReport->setObjectName(QStringLiteral("btnAddToReport"));
    // Until a comparison was read there is nothing to add but empty lines.
    btnAddToReport->setEnabled(false);
    connect(btnAddToReport, &QAbstractButton::clicked, this, [this] { btnAddToReportClick(); });

    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("ButtonGroup1"));
    auto* groupLayout = new QVBoxLayout(group);
    const std::pair<const char*, const char*> items[] = {
        {"btnClearReport", "Clear"}, {"btnCopyReport", "Copy all"}, {"btnPrintReport", "Print"}};
    // The buttons are looked up again below by these object names. A name changed here alone makes
    // findChild return null, and that button would then do nothing when clicked.
    for (const auto& [name, caption] : items) {
        auto* b = new QPushButton(QString::fromLatin1(caption), group);
        b->setObjectName(QString::fromLatin1(name));
        groupLayout->addWidget(b);
    }
    groupLayout->addStretch(1);
    connect(group->findChild<QPushButton*>(QStringLiteral("btnClearReport")), &QAbstractButton::clicked, this,
            [this] { ButtonGroup1Items0Click(); });
    connect(group->findChild<QPushButton*>(QStringLiteral("btnCopyReport")), &QAbstractButton::clicked, this,
            [this] { ButtonGroup1Items1Click(); });
    connect(group->findChild<QPushButton*>(QStringLiteral("btnPrintReport")), &QAbstractButton::clicked, this,
            [this] { ButtonGroupItems2Click(); });

    auto* report = new QHBoxLayout;
    report->addWidget(RichEdit, 1);
    report->addWidget(group);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(btnAddToReport, 0, Qt::AlignLeft);
    layout->addLayout(report, 1);
}

QLineEdit* TComparisonPage::Field(const char* name) {
    auto* box = new QLineEdit(this);
    box->setObjectName(QString::fromLatin1(name));
    box->setReadOnly(true);
    return box;
}

// The fields and FComparedInstrument change only after both reads from the instrument have
// succeeded. With no valid comparison, or when a read throws, the page keeps the earlier
// comparison together with the instrument it came from.
void TComparisonPage::btnComparisonClick() {
    RunReportingErrors(FDialogs, [this] {
        const auto texts = ComparisonTexts(FComms().GetLatestCompare());
        if (!texts) {
            FDialogs.Warning(QString::fromLatin1(NoValidCompareText));
            return;
        }
        // Named now: the report may be added after the cable is gone.
        FComparedInstrument = RecordedInstrument(FComms().GetFactorySettings());
        FShowPage();
        Show(*texts);
    });
}

void TComparisonPage::Show(const TComparisonTexts& t) {
    edCompareBegin->setText(t.Begin);
    edCompareEnd->setText(t.End);
    edTotalRef->setText(t.TotalReference);
    edTotalDut->setText(t.TotalCompared);
    auto side = [](const TComparisonSide& s, QLineEdit* model, QLineEdit* sensitivity, QLineEdit* analogDate,
                   QLineEdit* serial, QLineEdit* digitalDate) {
        model->setText(s.Model);
        sensitivity->setText(s.Sensitivity);
        analogDate->setText(s.AnalogCalDate);
        serial->setText(s.Serial);
        digitalDate->setText(s.DigitalCalDate);
    };
    side(t.Reference, edSensorModelRef, edSensitivityRef, edAnalogCaldateRef, edSensorSerialRef, edDigitalCaldateRef);
    side(t.Compared, edSensorModelDut, edSensitivityDut, edAnalogCaldateDut, edSensorSerialDut, edDigitalCaldateDut);
    edCompareResult->setText(t.Result);
    // Nothing on this page disables the button again: once one comparison was shown, the fields
    // hold something to add.
    btnAddToReport->setEnabled(true);
}

// The reverse of Show: a field added to one must be added to the other, or its value is missing
// from the report.
TComparisonTexts TComparisonPage::Shown() const {
    TComparisonTexts t;
    t.Begin = edCompareBegin->text();
    t.End = edCompareEnd->text();
    t.TotalReference = edTotalRef->text();
    t.TotalCompared = edTotalDut->text();
    t.Result = edCompareResult->text();
    // The sides are filled by position, so the order here must follow the members of
    // TComparisonSide. The leading flag has no field on the page and is given as false for both
    // sides.
    t.Reference = {false, edSensorModelRef->text(), edSensitivityRef->text(), edAnalogCaldateRef->text(),
                   edSensorSerialRef->text(), edDigitalCaldateRef->text()};
    t.Compared = {false, edSensorModelDut->text(), edSensitivityDut->text(), edAnalogCaldateDut->text(),
                  edSensorSerialDut->text(), edDigitalCaldateDut->text()};
    return t;
}

void TComparisonPage::btnAddToReportClick() {
    // From the fields as they are shown, not from the record.
    const QStringList lines = ComparisonReportLines(Shown());
    for (const QString& line : lines)
        RichEdit->appendPlainText(line);
    // Recorded under the instrument noted when the comparison was read, which need not be the one
    // connected now. Each click appends the lines and records an event, so adding the same
    // comparison twice gives two of both.
    RecordStationEvent(TEventKind::ComparisonAdded, FComparedInstrument, ComparisonPayload(lines));
}

// Empties the report text only; the comparison fields stay filled and can be added again, and
// events already recorded are not touched.
void TComparisonPage::ButtonGroup1Items0Click() { RichEdit->clear(); }

void TComparisonPage::ButtonGroup1Items1Click() {
    // copy() takes just the selected text, so everything is selected first. With an empty report
    // there is no selection and the clipboard keeps what it had.
    RichEdit->selectAll();
    RichEdit->copy();
}

void TComparisonPage::ButtonGroupItems2Click() {
    // PrintReport throws when there is no printer or the PDF fails, so it runs inside
    // RunReportingErrors like the reading of the comparison.
    RunReportingErrors(FDialogs, [this] { PrintReport(RichEdit->toPlainText()); });
}

} // namespace pyralo
