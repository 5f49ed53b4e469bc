// Pictures of the HISTORY window for the documentation: a journal of two and
// a half years of the simulated instrument (four calibrations, one of them
// aborted, connections, downloads, a sensor table, a firmware upload) written
// through the records library with the payloads the flows record, then the
// main window connected to the simulated instrument and HISTORY pressed. Its
// records live in a folder of its own, never the user's. Runs on any Qt
// platform (offscreen too):
//   pyralo-history-screenshot OUTDIR
// writes OUTDIR/screenshot-history.png and OUTDIR/screenshot-drift.png.
#include "CalibrationFacts.h"
#include "ConnectedFacts.h"
#include "DemoInstrument.h"
#include "dmComms.h"
#include "frmMain.h"
#include "FTDI_VCOM.h"
#include "HistoryModel.h"
#include "HistoryWindow.h"
#include "IniFile.h"
#include "LocalRecords.h"
#include "ScreenshotSupport.h"
#include "SimulatedInstrument.h"
#include "UserDialogs.h"
#include "WindowParts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QStyleFactory>
#include <QTableView>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <cstdio>

using namespace pyralo;
using namespace pyralo::screenshot;

namespace {

// Lets the window settle (layout passes, the first paint).
void Settle(int ms) {
    // The condition never holds, so the full time passes while events are processed.
    Wait([] { return false; }, ms);
}

// Used twice: Journal takes the factory settings from it and main starts the simulator with it, so
// the recorded unit and the connected one agree. The serial number and device name are spelled out
// again in TJournal::Add and must be kept equal.
TInstrumentState Instrument() {
    TInstrumentState state = TInstrumentState::defaults();
    setTextField(state.Factory.SerialNumber, QStringLiteral("PY-0012345"));
    setTextField(state.Factory.DeviceName, QStringLiteral("PYRALO Roof"));
    state.Factory.HardwareVersion = 12;
    state.Factory.FirmwareVersion = 21;
    // The same day as the last entry of the calibrations list in Journal.
    state.Calibration.CalibrationDate = {2025, 10, 14};
    return state;
}

// The factors of calibration `k` of a unit whose offset creeps down and whose
// span creeps up between calibrations; k = -1 is the factory's defaults.
TCalibrationSettings Factors(int k, bool asLeft, const TClockDate& date) {
    TCalibrationSettings s;
    s.CalibrationDate = date;
    for (size_t g = 0; g < PGACount; ++g) {
        // A signed copy, because with size_t the negative offsets below would be worked out in
        // unsigned arithmetic.
        const int i = static_cast<int>(g);
        if (k < 0) {
            s.Calibrations[g] = {0, 8388608};
            continue;
        }
        // What calibration k leaves behind: each one lowers the offset by 4 and raises the span by
        // 27. At the first gain, k = 0 gives -1234 and 8405385, and k = 2 gives -1242 and 8405439.
        const int32_t leftOffset = -(1234 + 9 * i) - 4 * k;
        const int32_t leftSpan = 8405385 - 41 * i + 27 * k;
        // As found is what the previous calibration left plus the drift since: the + 4 and - 27
        // step back from k to k - 1 and must match the steps above. For k = 2 at the first gain
        // that is -1238 - 95 = -1333 and 8405412 + 190 = 8405602. Odd k drifts further, by 150 and
        // 310.
        s.Calibrations[g] =
            asLeft ? TAnalogInputCorrection{leftOffset, leftSpan}
                   : TAnalogInputCorrection{leftOffset + 4 - (k % 2 ? 150 : 95) - 12 * i,
                                            leftSpan - 27 + (k % 2 ? 310 : 190) + 17 * i};
    }
    return s;
}

TCalibrationSet Points(double errorPpm) {
    TCalibrationSet set{};
    for (size_t g = 0; g < PGACount; ++g) {
        const double full = NominalFullScaleVolts[g];
        set[g].ZeroScale = {0.4, 0.4 + errorPpm * 0.01, static_cast<int32_t>(errorPpm)};
        set[g].FullScale = {full, full * (1 + errorPpm * 1e-6),
                            8388608 - static_cast<int32_t>(errorPpm * 8)};
    }
    return set;
}

// Collects events in the order they are added. Factory has to be set before Calibration is called,
// which copies it into the record.
struct TJournal {
    std::vector<TRecordEvent> Events;
    TFactorySettings Factory;

    void Add(const QDateTime& localTime, const char* user, const char* station, TEventKind kind,
             QJsonObject payload, const QString& clock = {}) {
        TRecordEvent e;
        // A fresh identifier for each event, so two runs never write the same ones.
        e.Id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        e.Station = QLatin1String(station);
        e.User = QLatin1String(user);
        // Callers pass local time; the record holds UTC.
        e.PcTime = localTime.toUTC();
        e.InstrumentClock = clock;
        e.Serial = QStringLiteral("PY-0012345");
        // Downloads are recorded without a device name.
        e.DeviceName = kind == TEventKind::Download ? QString() : QStringLiteral("PYRALO Roof");
        e.Kind = kind;
        e.Payload = std::move(payload);
        Events.push_back(std::move(e));
    }

    // The time given is the end of the calibration; it began 1500 s earlier, so one finished at
    // 11:40 started at 11:15. An aborted run has as-found data but neither as-left factors nor
    // as-left points.
    void Calibration(const QDateTime& at, int k, bool aborted) {
        const QDate d = at.date();
        const TClockDate date{static_cast<uint16_t>(d.year()), static_cast<uint8_t>(d.month()),
                              static_cast<uint8_t>(d.day())};
        TCalibrationRecord r;
        r.Operator = QStringLiteral("Anna de Vries");
        r.Meter = {QStringLiteral("meter1.lab"), QStringLiteral("MY12345678"),
                   QStringLiteral("CAL-2023-017"), 5024};
        r.Instrument = Factory;
        r.NewFromFactory = k == 0;
        r.Started = at.addSecs(-1500);
        r.Finished = at;
        // The first calibration finds the factory's defaults; later ones find the drifted factors
        // of the calibration before.
        r.FactorsAsFound = k == 0 ? Factors(-1, true, date) : Factors(k, false, date);
        r.FactorsAsLeft = aborted ? TCalibrationSettings{} : Factors(k, true, date);
        // The aborted run shows a larger error, 310 ppm against 180; a completed one ends at 3.
        r.AsFound = Points(aborted ? 310 : 180);
        if (!aborted)
            r.AsLeft = Points(3);
        TCertificateReport certificate;
        const QString name =
            QStringLiteral("PY-PY-0012345-") + d.toString(QStringLiteral("yyyyMMdd"));
        // For 17 April 2023 this is PY-PY-0012345-20230417, and the three files share it.
        certificate.Name = name;
        // Each pair holds a pointer, so the loop writes into the certificate itself. The first
        // entry spells out std::pair because the bare braces after it cannot give the list its
        // type.
        for (auto [step, suffix] : {std::pair{&certificate.Xlsx, ".xlsx"},
                                    {&certificate.Pdf, ".pdf"},
                                    {&certificate.Json, ".json"}}) {
            // For the aborted run both flags stay false, although the path is still filled in.
            step->Attempted = step->Ok = !aborted;
            step->Path = QStringLiteral("/home/anna/PYRALO/") + name + QLatin1String(suffix);
        }
        Add(at, "anna", "bench-1", TEventKind::Calibration,
            CalibrationPayload(r, certificate,
                               aborted
                                   ? QStringLiteral("aborted: the operator aborted the calibration")
                                   : QStringLiteral("completed")));
    }
};

// Events go in group by group (calibrations, visits, then two single events), not by time; whoever
// needs them in order must go by PcTime.
TJournal Journal() {
    TJournal j;
    const TInstrumentState state = Instrument();
    j.Factory = state.Factory;
    // Must stay in ascending order: the loop over the visits lets the last date before the visit
    // win.
    const QDate calibrations[] = {{2023, 4, 17}, {2024, 4, 9}, {2024, 10, 8}, {2025, 10, 14}};
    int k = 0;
    for (const QDate& d : calibrations) {
        // The autumn of 2024 was tried the day before and aborted.
        if (k == 2)
            j.Calibration(QDateTime(d.addDays(-1), QTime(15, 12)), k, true);
        // The aborted attempt of the day before uses the same k = 2, so both find the instrument
        // in the same state and the count moves on only after a completed run.
        j.Calibration(QDateTime(d, QTime(11, 40)), k, false);
        ++k;
    }
    // Each fortnight a technician connects, sets the clock and downloads.
    TCalibrationSettings reported = Factors(-1, true, {2023, 4, 17});
    int n = 0;
    // The visits run from n = 0 to 68, the last falling exactly on 9 December 2025. Visit 64 is on
    // 14 October 2025 at 09:29, before that day's calibration at 11:40, so it still reports the
    // date of 8 October 2024.
    for (QDate d(2023, 5, 2); d <= QDate(2025, 12, 9); d = d.addDays(14), ++n) {
        // A calibration of that day comes after the morning's download.
        for (const QDate& c : calibrations)
            if (c < d)
                reported.CalibrationDate = {static_cast<uint16_t>(c.year()),
                                            static_cast<uint8_t>(c.month()),
                                            static_cast<uint8_t>(c.day())};
        // Every third visit, starting with the first, is piet's at bench-2; the others are jan's
        // at bench-3.
        const char* user = n % 3 ? "jan" : "piet";
        const char* station = n % 3 ? "bench-3" : "bench-2";
        // The minute runs from 5 to 44, so it is valid for any n.
        const QDateTime at(d, QTime(9, 5 + n % 40));
        j.Add(at, user, station, TEventKind::Connected, ConnectedPayload(j.Factory, reported));
        const TDateTime pc = QDateTimeToDateTime(at.addSecs(60));
        // From 1 to 5 seconds. A TDateTime counts days, hence the division by 86400 in the next
        // line; at n = 2 the first of the three times lies 3 s behind the PC's.
        const double drift = 1.0 + n % 5;
        const TClockSync sync{pc - drift / 86400.0, pc, pc};
        // A second Connected event a minute after the first, this one with the clock setting and
        // the instrument's clock text.
        j.Add(at.addSecs(60), user, station, TEventKind::Connected,
              ConnectedPayload(j.Factory, reported, sync), InstrumentClockText(pc));
        const QDateTime downloaded = at.addSecs(240);
        // The first visit, at 09:05, gives /home/piet/PYRALO/PY-0012345_20230502_090900.pyralo.
        // Registrations go from 3 to 6, and visits 5, 22, 39 and 56 are marked partial.
        j.Add(downloaded, user, station, TEventKind::Download,
              {{"File", QStringLiteral("/home/%1/PYRALO/PY-0012345_%2.pyralo")
                            .arg(QLatin1String(user),
                                 downloaded.toString(QStringLiteral("yyyyMMdd_HHmmss")))},
               {"Sha256", QString::number(qHash(downloaded.toString()), 16).repeated(4).left(64)},
               {"Registrations", 3 + n % 4},
               {"Partial", n % 17 == 5},
               {"FirstStart", d.addDays(-14).startOfDay().toString(Qt::ISODate)},
               {"LastEnd", at.toString(Qt::ISODate)},
               {"Channels", QJsonArray{0, 6}}});
    }
    j.Add(QDateTime({2023, 6, 20}, QTime(14, 3)), "jan", "bench-3", TEventKind::SensorTableSaved,
          {{"Before", QJsonArray{QJsonObject{{"Model", "CMP3"}}}},
           {"After", QJsonArray{QJsonObject{{"Model", "CMP3"}}, QJsonObject{{"Model", "CMP6"}}}}});
    // The bytes sent equal the length, in keeping with the result "completed".
    j.Add(QDateTime({2024, 2, 13}, QTime(10, 21)), "piet", "bench-2", TEventKind::FirmwareUpload,
          {{"Result", "completed"},
           {"SentBytes", 262144},
           {"Length", 262144},
           {"Crc", "9F3C"},
           {"File", "/srv/firmware/pyralo-2.1.s19"}});
    return j;
}

} // namespace

int main(int argc, char** argv) {
    // Created before the application, because its path goes into the environment first; it is also
    // removed last, after the window that uses it.
    QTemporaryDir dir;
    // The program's records in this folder: the journal goes here, never among the user's.
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    QApplication app(argc, argv);
    // Fusion comes with Qt, so the pictures do not take on the style of the desktop they are made
    // on.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);

    // The journal is in place before the window is created, and the path is asked for only after
    // XDG_DATA_HOME has been set.
    TLocalRecords(DefaultRecordsPath()).Append(Journal().Events);

    TSimulatedInstrument sim(Instrument());
    sim.start();
    const QString serviceFile = dir.filePath(QStringLiteral("service.ini"));
    TIniFile service(serviceFile);
    service.WriteInteger(TGlobalData::ServiceSection, TGlobalData::ServiceLevelKey, slCalibration);
    service.UpdateFile();
    // Filled only after the window is shown; the enumerator sees the change because it captures
    // the list by reference.
    QList<TSerialDeviceInfo> devices;
    TMainFormOptions options;
    options.Enumerator = std::make_unique<TListedSerialEnumerator>([&] { return devices; });
    options.Dialogs = std::make_unique<TPrintingDialogs>();
    options.GlobalData =
        std::make_unique<TGlobalData>(dir.filePath(QStringLiteral("PYRALO.ini")), serviceFile);
    options.MetersFolder = dir.path();
    options.Printers = [] { return QStringList(); };
    options.Parts = &LinkedWindowParts();
    TMainForm form(std::move(options));
    form.OpenUrl = [](const QUrl&) {};
    form.show();
    devices = {InstrumentCable(sim.devicePath())};
    form.CommsData().FTDIDetector().CheckForDeviceChanges();
    // A missing button is passed over here and below; what ends the run is the check that the
    // HISTORY window exists.
    if (auto* connect = form.findChild<QAbstractButton*>(QStringLiteral("btnConnect")))
        connect->click();
    Settle(300);
    if (auto* history = form.findChild<QAbstractButton*>(QStringLiteral("btnHistory")))
        history->click();
    THistoryWindow* window = form.HistoryWindow();
    if (!window) {
        std::fprintf(stderr, "the HISTORY window did not open\n");
        return 1;
    }
    Settle(500);
    // The latest calibration selected, its details below the list.
    for (int row = 0; row < window->Model().rowCount(); ++row)
        if (window->Model().RowAt(row)->Kind == EventKindName(TEventKind::Calibration)) {
            window->tvEvents->selectRow(row);
            // Making a row current can scroll the table, so the view is put back to the top for
            // the picture.
            window->tvEvents->scrollToTop();
            break;
        }
    Settle(300);
    bool ok = Save(window, QDir(out).filePath(QStringLiteral("screenshot-history.png")));
    window->HistoryPages->setCurrentWidget(window->tsDrift);
    // Chosen once the drift page is in front; the pause after it lets the page repaint before it
    // is grabbed.
    window->cbGain->setCurrentIndex(0);
    Settle(500);
    ok = Save(window, QDir(out).filePath(QStringLiteral("screenshot-drift.png"))) && ok;
    // Zero only when both pictures were written.
    return ok ? 0 : 1;
}
