// The station records in the window: what happened to an instrument (the
// timeline, filtered by kind, with each event's details), how its factors
// drifted from one calibration to the next, and which instruments are due for
// calibration. A window of its own, opened from the main window's HISTORY
// button, so it serves without a connection too. Cheap to make: the records
// are read when it is shown, and each page when it is first looked at.
#pragma once

#include "CalibrationDrift.h"
#include "CalibrationDue.h"
#include "RecordsSettings.h"

#include <QDate>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;

namespace pyralo {

class IExploreDialogs;
class TDriftChart;
class TDuePage;
class TGlobalData;
class THistoryModel;
class TLocalRecords;
class TWindowFitter;
struct TRecordEvent;

struct THistoryHooks {
    // The serial number of the instrument connected now; empty when none.
    std::function<QString()> ConnectedSerial;
    // A kept download into the data explorer; a certificate into the desktop's
    // viewer (QDesktopServices when unset).
    std::function<void(const QString& file)> OpenDownload;
    std::function<void(const QString& file)> OpenCertificate;
    // The administrator's calibration interval, asked each time the due list is made.
    std::function<int()> CalibrationIntervalMonths;
    std::function<QDate()> Today = [] { return QDate::currentDate(); };
    // Where the window's place is kept; not kept when null.
    TGlobalData* GlobalData = nullptr;
};

// The certificate a calibration event names that a person reads: its PDF, else
// its workbook, else the first file it names; empty when it names none.
QString CertificateFileOf(const QJsonObject& calibrationPayload);
// Said when a file an event names has gone.
QString FileGoneText(const QString& file);

class THistoryWindow : public QWidget {
    Q_OBJECT
public:
    THistoryWindow(QString recordsPath, std::shared_ptr<IExploreDialogs> dialogs,
                   THistoryHooks hooks, QWidget* parent = nullptr);
    ~THistoryWindow() override;

    // Reads the records again: the instruments known, and the page shown.
    void Reload();
    // Shows the history of one instrument (empty: of every instrument).
    void ShowInstrument(const QString& serial);
    QString Serial() const;
    // Why the records could not be read; empty when they were.
    const QString& Problem() const { return FProblem; }

    THistoryModel& Model() { return *FModel; }

    QComboBox* cbInstrument = nullptr;
    QPushButton* btnRefresh = nullptr;
    QLabel* lblProblem = nullptr;
    QTabWidget* HistoryPages = nullptr;
    QWidget* tsEvents = nullptr;
    QWidget* tsDrift = nullptr;
    TDuePage* tsDue = nullptr;
    // One per kind, in the order of AllEventKinds().
    std::array<QCheckBox*, 7> chkKinds{};
    QTableView* tvEvents = nullptr;
    QLabel* lblEventCount = nullptr;
    QPlainTextEdit* edDetails = nullptr;
    QComboBox* cbGain = nullptr;
    QLabel* lblDriftNote = nullptr;
    TDriftChart* DriftChart = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* BuildEventsPage();
    QWidget* BuildDriftPage();
    void FillInstrumentChoice(const QString& wanted);
    // Loads the page shown when its contents are out of date.
    void LoadShownPage();
    void LoadEvents(const TLocalRecords& records);
    void LoadDrift(const TLocalRecords& records);
    void LoadDue(const TLocalRecords& records);
    void ShowGain();
    void ShowDetails();
    void ShowEventCount();
    void OpenEventFile(int row);
    void SetProblem(const QString& problem);

    QString FPath;
    std::shared_ptr<IExploreDialogs> FDialogs;
    THistoryHooks FHooks;
    THistoryModel* FModel = nullptr;
    TWindowFitter* FFitter = nullptr;
    std::vector<TKnownInstrument> FInstruments;
    std::vector<TGainDrift> FDrift;
    int FCalibrationCount = 0;
    // Which pages show what the records held when they were last read.
    bool FEventsCurrent = false;
    bool FDriftCurrent = false;
    bool FDueCurrent = false;
    QString FProblem;
};

} // namespace pyralo
