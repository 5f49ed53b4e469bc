#include "frmMain.h"

#include "AdministratorFile.h"
#include "AppPaths.h"
#include "BackgroundPusher.h"
#include "CommandButton.h"
#include "dmComms.h"
#include "dmGlobalData.h"
#include "dmVG.h"
#include "DownloadFlow.h"
#include "FirmwareUpdateFlow.h"
#include "frmSetup.h"
#include "FTDI_VCOM.h"
#include "HidTransport.h"
#include "IniFile.h"
#include "LazyPage.h"
#include "LocalRecords.h"
#include "Logo.h"
#include "MemoryPanel.h"
#include "RecordsSettings.h"
#include "SensorsPage.h"
#include "StationRecorder.h"
#include "Version.h"
#include "VGWords.h"
#include "WindowFitter.h"
#include "WindowPartsModule.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QCommandLinkButton>
#include <QDesktopServices>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace pyralo {

namespace {

// The logo: a picture that opens the firm's web site when clicked.
class TLogoLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLabel::mouseReleaseEvent(event);
        if (OnClick)
            OnClick();
    }
};

constexpr int DesignWidth = 1077;
constexpr int DesignHeight = 724;

} // namespace

TMainForm::TMainForm(TMainFormOptions options, QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("PYRALO 2.0"));
    Quit = [] { QCoreApplication::exit(0); };
    OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    FDialogs = options.Dialogs ? std::shared_ptr<IUserDialogs>(std::move(options.Dialogs))
                               : std::make_shared<TWidgetUserDialogs>(this);
    FParts = options.Parts;

    BuildWindow();
    // .pyralo files dropped on the window open as "Open download..." opens them.
    setAcceptDrops(true);

    // The link first; everything else may report through it.
    FCommsData = std::make_unique<TCommsData>();
    // Guard values are the administrator's to change, never the user's.
    const TAdministratorFile adminFile = ReadAdministratorFile(
        SystemConfigPath() + QLatin1Char('/') + QLatin1String(SettingsFileName));
    WarnIfRefused(adminFile, QStringLiteral("the guard values are the defaults"));
    FCommsData->Secrets = adminFile.State == TAdministratorFile::asTrusted
                              ? ParseLinkSecrets(adminFile.Content)
                              : TLinkSecrets{};
    IConnectionView& view = *this;
    FFlow = std::make_unique<TConnectionFlow>(*FCommsData, view, *FDialogs);
    // A station record that cannot be written is told once; the work goes on.
    SetRecordsNotice([dialogs = std::weak_ptr(FDialogs)](const QString& m) {
        if (auto d = dialogs.lock())
            d->Warning(m);
    });

    FGlobalData =
        options.GlobalData ? std::move(options.GlobalData) : std::make_unique<TGlobalData>();
    SetRecordsPusher(new TBackgroundPusher(
        StationRecordsPath(),
        options.PushRecords
            ? ReadRecordsSettings(FGlobalData->ServiceFileName(), FGlobalData->TrustedOwner()).Database
            : QString(),
        this));
    // The stored place (or the design size, larger on a large screen) within the
    // screen, frame included; maximised again when it was closed maximised.
    TGlobalData::TWindowState stored;
    RunReportingErrors(*FDialogs, [&] { stored = FGlobalData->RecallWindowState(objectName()); });
    FWindowFitter =
        new TWindowFitter(*this, StoredWindowStart(stored, QSize(DesignWidth, DesignHeight)));

    RunReportingErrors(*FDialogs, [&] { FService = FGlobalData->ServiceLevel(); });
    lblVersion->setText(VersionLabelText(TVersionResource().VersionInfo()));

    CreateGenerator(options);
    connect(btnCancelDownload, &QAbstractButton::clicked, this, [this] {
        if (FDownloads)
            FDownloads->CancelClick();
    });
    FFirmwareFlow = std::make_unique<TFirmwareUpdateFlow>(
        *FCommsData, *FDialogs,
        TFirmwareUpdateHooks{[this](bool visible) { btnCancelDownload->setVisible(visible); },
                             [this] { return edFWVersion->text(); },
                             [this](const QString& version) { edFWVersion->setText(version); }});
    connect(btnCancelDownload, &QAbstractButton::clicked, this,
            [this] { FFirmwareFlow->CancelClick(); });

    SetAllowances();

    if (options.Enumerator)
        FCommsData->UseSerialDeviceEnumerator(std::move(options.Enumerator));
    FCommsData->FTDIDetector().OnError = [this](const QString& message) {
        FDialogs->ErrorReport(message);
    };
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Not while the window is made: it is shown first, then both are looked for
    // (before the first frame is drawn, which shows what they found).
    if (!FWatchesStarted) {
        FWatchesStarted = true;
        StartWatches();
    }
}

void TMainForm::StartWatches() {
    // The generator before the cable.
    RunReportingErrors(*FDialogs, [&] { FVGData->FindVG(); });
    RunReportingErrors(*FDialogs, [&] { FCommsData->FindCable(); });
}

TMainForm::~TMainForm() {
    // Freed in this order; the link last, as everything above may still use it.
    FFirmwareFlow.reset();
    FDownloads.reset();
    FSetupForm.reset();
    // The calibration uses the link, the generator and
    // the settings: it goes before them.
    if (FStation)
        FStation->EndCalibration();
    FVGData.reset();
    // The meter lets go of its connection and its thread is stopped and joined
    // before anything it reports to goes.
    FStation.reset();
    FGlobalData.reset();
    FFlow.reset();
    FCommsData.reset();
}

void TMainForm::BuildWindow() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(BuildTopPanel());

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(6, 6, 6, 6);
    middle->addWidget(BuildCommandColumn());
    PageControl = new QTabWidget(central);
    PageControl->setObjectName(QString::fromLatin1(PageControlName));
    tsPyralo = BuildPyraloPage();
    CompareSheet = BuildComparisonPage();
    tsSensors = BuildSensorsPage();
    tsCalibratePyralo = BuildCalibrationPage();
    PageControl->addTab(tsPyralo, QStringLiteral("PYRALO"));
    PageControl->addTab(CompareSheet, QStringLiteral("COMPARISON"));
    PageControl->addTab(tsSensors, QStringLiteral("SENSORS"));
    PageControl->addTab(tsCalibratePyralo, QStringLiteral("CALIBRATION"));
    TLazyPage::BuildOnShow(PageControl);
    // The cable's banner stands where the pages were, so the technician reads why
    // they went instead of hunting for the status bar.
    lblCableBanner = new QLabel(central);
    lblCableBanner->setObjectName(QStringLiteral("lblCableBanner"));
    lblCableBanner->setWordWrap(true);
    lblCableBanner->setStyleSheet(
        QStringLiteral("QLabel { background: #fff3cd; color: #3d2c00; border: 1px solid #c99a06; "
                       "border-radius: 3px; padding: 10px; }"));
    QFont bannerFont = lblCableBanner->font();
    bannerFont.setBold(true);
    lblCableBanner->setFont(bannerFont);
    lblCableBanner->setVisible(false);
    auto* pages = new QVBoxLayout;
    pages->addWidget(lblCableBanner);
    pages->addWidget(PageControl, 1);
    pages->addStretch(0);
    middle->addLayout(pages, 1);
    layout->addLayout(middle, 1);

    CommsDownloadProgressBar = new QProgressBar(central);
    CommsDownloadProgressBar->setObjectName(QStringLiteral("CommsDownloadProgressBar"));
    CommsProgressBar = new QProgressBar(central);
    CommsProgressBar->setObjectName(QStringLiteral("CommsProgressBar"));
    for (QProgressBar* bar : {CommsDownloadProgressBar, CommsProgressBar}) {
        // The style's own height: a bar a technician sees move, not a thin strip.
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        bar->setValue(0);
        if (bar != CommsDownloadProgressBar) {
            layout->addWidget(bar);
            continue;
        }
        // The download's "Cancel" button stands beside its bar while it runs.
        auto* row = new QHBoxLayout;
        row->addWidget(bar, 1);
        btnCancelDownload = new QPushButton(QStringLiteral("Cancel"), central);
        btnCancelDownload->setObjectName(QStringLiteral("btnCancelDownload"));
        btnCancelDownload->setVisible(false);
        // Showing and hiding Cancel must not move the bar or the pages above.
        QSizePolicy keep = btnCancelDownload->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        btnCancelDownload->setSizePolicy(keep);
        lblDownloadProgress = new QLabel(central);
        lblDownloadProgress->setObjectName(QStringLiteral("lblDownloadProgress"));
        lblDownloadProgress->setMinimumWidth(lblDownloadProgress->fontMetrics().horizontalAdvance(
            QStringLiteral("100 % - 999.9 KiB of 999.9 KiB - 999.9 KiB/s - 99 min 59 s left")));
        row->addWidget(lblDownloadProgress);
        row->addWidget(btnCancelDownload);
        layout->addLayout(row);
    }
    setCentralWidget(central);

    for (int i = 0; i < 2; ++i) {
        FStatusPanels[i] = new QLabel(this);
        FStatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    }
    // Sized from the font, not in pixels: a larger system font must not cut it off.
    FitStatusPanel();
    statusBar()->addWidget(FStatusPanels[0]);
    statusBar()->addWidget(FStatusPanels[1], 1);
    lblCalibrationDue = new QLabel(this);
    lblCalibrationDue->setObjectName(QStringLiteral("lblCalibrationDue"));
    lblCalibrationDue->setStyleSheet(
        QStringLiteral("QLabel { color: #a01414; font-weight: bold; }"));
    lblCalibrationDue->setVisible(false);
    statusBar()->addPermanentWidget(lblCalibrationDue);
}

QWidget* TMainForm::BuildTopPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("TopPanel"));
    panel->setFixedHeight(97);
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    panel->setPalette(palette);

    auto* logo = new TLogoLabel(panel);
    logo->setObjectName(QStringLiteral("imgLogo"));
    logo->setPixmap(LogoPixmap());
    logo->setCursor(Qt::PointingHandCursor);
    logo->setToolTip(WebAddress().toString());
    logo->OnClick = [this] { OpenUrl(WebAddress()); };

    lblVersion = new QLabel(panel);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(12, 4, 16, 4);
    layout->addWidget(logo);
    layout->addStretch(1);
    layout->addWidget(lblVersion);
    return panel;
}

QCommandLinkButton* TMainForm::CommandButton(const char* name, const char* caption) {
    auto* button = new TCommandButton(QString::fromLatin1(caption), this);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(250, 41);
    return button;
}

QWidget* TMainForm::BuildCommandColumn() {
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    // Close together: the buttons are flat links, and the column of eleven must
    // leave the window small enough for a full-HD screen at 150 %.
    layout->setSpacing(2);

    auto* btnPreferences = CommandButton("btnPreferences", "&PREFERENCES");
    auto* btnConnect = CommandButton("btnConnect", "CONN&ECT");
    auto* btnComparison = CommandButton("btnComparison", "CO&MPARISON");
    auto* btnDownload = CommandButton("btnDownload", "DO&WNLOAD");
    auto* btnOpenDownload = CommandButton("btnOpenDownload", "&Open download...");
    auto* btnHistory = CommandButton("btnHistory", "&HISTORY");
    auto* btnSensors = CommandButton("btnSensors", "&SENSORS");
    auto* btnFirmwareUpdate = CommandButton("btnFirmwareUpdate", "&UPDATE PYRALO FIRMWARE");
    auto* btnConfigure = CommandButton("btnConfigure", "CA&LIBRATE");
    auto* btnDisconnect = CommandButton("btnDisconnect", "D&ISCONNECT");
    auto* btnExit = CommandButton("btnExit", "E&XIT");
    for (QWidget* w : {btnPreferences, btnConnect, btnComparison, btnDownload, btnOpenDownload,
                       btnHistory, btnSensors, btnFirmwareUpdate, btnConfigure})
        layout->addWidget(w);
    layout->addStretch(1);
    layout->addWidget(btnDisconnect);
    layout->addWidget(btnExit);

    connect(btnPreferences, &QAbstractButton::clicked, this, [this] { SetupForm().exec(); });
    connect(btnConnect, &QAbstractButton::clicked, this, [this] { FFlow->ConnectClick(); });
    connect(btnDisconnect, &QAbstractButton::clicked, this, [this] { FFlow->DisconnectClick(); });
    connect(btnComparison, &QAbstractButton::clicked, this, [this] {
        QWidget* page = EnsureComparisonPage();
        if (FComparisonPage)
            Parts().ComparisonClick(page);
    });
    connect(btnDownload, &QAbstractButton::clicked, this, [this] { btnDownloadClick(); });
    connect(btnOpenDownload, &QAbstractButton::clicked, this,
            [this] { RunReportingErrors(*FDialogs, [this] { Downloads().OpenDownloadClick(); }); });
    // Through the button, so a disabled button also keeps the key from acting.
    auto* openShortcut = new QShortcut(QKeySequence::Open, this);
    connect(openShortcut, &QShortcut::activated, btnOpenDownload, [btnOpenDownload] {
        if (btnOpenDownload->isEnabled() && btnOpenDownload->isVisible())
            btnOpenDownload->click();
    });
    btnOpenDownload->setToolTip(QStringLiteral("Open a kept download (Ctrl+O)"));
    connect(btnFirmwareUpdate, &QAbstractButton::clicked, this,
            [this] { btnFirmwareUpdateClick(); });
    connect(btnSensors, &QAbstractButton::clicked, this,
            [this] { PageControl->setCurrentWidget(tsSensors); });
    connect(btnHistory, &QAbstractButton::clicked, this, [this] { HistoryClick(); });
    connect(btnConfigure, &QAbstractButton::clicked, this,
            [this] { PageControl->setCurrentWidget(tsCalibratePyralo); });
    // Leaves without asking the window to close, so nothing is saved.
    connect(btnExit, &QAbstractButton::clicked, this, [this] { ExitClick(); });
    return column;
}

QLineEdit* TMainForm::ReadOnlyBox(const char* name) {
    auto* box = new QLineEdit(this);
    box->setObjectName(QString::fromLatin1(name));
    box->setReadOnly(true);
    return box;
}

QWidget* TMainForm::BuildPyraloPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("tsPyralo"));
    edPyraloSerialNumber = ReadOnlyBox("edPyraloSerialNumber");
    edPyraloDeviceName = ReadOnlyBox("edPyraloDeviceName");
    edHWVersion = ReadOnlyBox("edHWVersion");
    edFWVersion = ReadOnlyBox("edFWVersion");
    edLastCalDate = ReadOnlyBox("edLastCalDate");
    auto* btnSyncDateTime =
        new QPushButton(QStringLiteral("S&YNC PYRALO DATE AND TIME WITH PC"), page);
    btnSyncDateTime->setObjectName(QStringLiteral("btnSyncDateTime"));
    connect(btnSyncDateTime, &QAbstractButton::clicked, this,
            [this] { FFlow->SyncDateTimeClick(); });

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Serial number"), edPyraloSerialNumber);
    form->addRow(QStringLiteral("Device name"), edPyraloDeviceName);
    form->addRow(QStringLiteral("Hardware version"), edHWVersion);
    form->addRow(QStringLiteral("Firmware version"), edFWVersion);
    form->addRow(QStringLiteral("Calibrated on"), edLastCalDate);
    FMemoryPanel = new TMemoryPanel(page);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addWidget(FMemoryPanel);
    layout->addWidget(btnSyncDateTime, 0, Qt::AlignLeft);
    layout->addStretch(1);
    return page;
}

QWidget* TMainForm::PartPage(const std::function<QWidget*()>& build) {
    try {
        return build();
    } catch (const std::exception& error) {
        // The page says why it is empty, and the user is told once.
        const QString message = QString::fromStdString(error.what());
        FDialogs->ErrorReport(message);
        auto* label = new QLabel(message, this);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        return label;
    }
}

QWidget* TMainForm::BuildComparisonPage() {
    return new TLazyPage(
        QStringLiteral("CompareSheet"),
        [this](QWidget* placeholder) {
            return PartPage([this, placeholder] {
                // The link is made after the pages; the page reaches it when it needs it.
                QWidget* page = Parts().CreateComparisonPage(
                    [this]() -> TCommsData& { return *FCommsData; }, *FDialogs,
                    [this] { PageControl->setCurrentWidget(CompareSheet); }, placeholder);
                FComparisonPage = page;
                return page;
            });
        },
        this);
}

QWidget* TMainForm::BuildSensorsPage() {
    return new TLazyPage(
        QStringLiteral("tsSensors"),
        [this](QWidget* placeholder) -> QWidget* {
            FSensorsPage = new TSensorsPage([this]() -> TCommsData& { return *FCommsData; },
                                            *FDialogs, [this] { SetAllowances(); }, placeholder);
            return FSensorsPage;
        },
        this);
}

QWidget* TMainForm::BuildCalibrationPage() {
    auto* page = new TLazyPage(
        QStringLiteral("tsCalibratePyralo"),
        [this](QWidget* placeholder) {
            return PartPage([this, placeholder] {
                FStationContext.PageParent = placeholder;
                FStation = Parts().CreateCalibrationStationPage(FStationContext);
                FStation->SetReadoutTexts(FReadoutText);
                FStation->ShowFactorySettings(FFactoryTexts);
                return FStation->Page();
            });
        },
        this);
    // Its controls follow the enabling rules from the moment they exist.
    connect(page, &TLazyPage::built, this, [this] { SetAllowances(); });
    return page;
}

ICalibrationStationPage& TMainForm::Station() {
    if (!FStation)
        throw std::logic_error("the CALIBRATION page has not been shown yet");
    return *FStation;
}

TSensorsPage& TMainForm::EnsureSensorsPage() {
    static_cast<TLazyPage*>(tsSensors)->Ensure();
    return *FSensorsPage;
}

QWidget* TMainForm::EnsureComparisonPage() {
    return static_cast<TLazyPage*>(CompareSheet)->Ensure();
}

IWindowParts& TMainForm::Parts() {
    if (!FParts)
        FParts = &ProgramWindowParts();
    return *FParts;
}

TSetupForm& TMainForm::SetupForm() {
    // Its creation reads the preferences; every reader of them (the explorer's
    // colours, the folders) comes through here.
    if (!FSetupForm)
        FSetupForm = std::make_unique<TSetupForm>(*FGlobalData, *FDialogs, this);
    return *FSetupForm;
}

QString TMainForm::StatusText(int panel) const {
    return FStatusPanels[panel]->text();
}

void TMainForm::SetAllowances() {
    // A calibration ends with the link, before the controls are worked out.
    if (FStation && FCommsData)
        FStation->LinkStateChanged(FCommsData->Connected());
    TAllowanceConditions conditions;
    conditions.Connected = FCommsData && FCommsData->Connected();
    conditions.Busy = FFlow && FFlow->CommsBusy();
    conditions.CompatiblePortFound = FFlow && FFlow->CompatiblePortFound();
    conditions.Service = FService;
    conditions.SensorTableHasRows = FSensorsPage && FSensorsPage->Table().HasRows();
    if (FStation)
        FStation->AddConditions(conditions);
    for (const TAllowance& allowance : ComputeAllowances(conditions))
        ApplyAllowance(allowance);
}

void TMainForm::ApplyAllowance(const TAllowance& allowance) {
    if (allowance.Control == QLatin1String(CalibrationTabName)) {
        // A page's visibility is its tab's.
        if (allowance.Visible)
            PageControl->setTabVisible(PageControl->indexOf(tsCalibratePyralo), *allowance.Visible);
        return;
    }
    // Controls of pages still to come are skipped until they exist.
    auto* control = findChild<QWidget*>(allowance.Control);
    if (!control)
        return;
    if (allowance.Enabled)
        control->setEnabled(*allowance.Enabled);
    if (allowance.Visible)
        control->setVisible(*allowance.Visible);
}

QUrl TMainForm::WebAddress() const {
    QString address = QString::fromLatin1(DefaultWebAddress);
    if (FGlobalData) {
        const TIniFile settings(FGlobalData->SettingsFileName());
        if (const auto stored = settings.ReadString(objectName(), QStringLiteral("WebAddress"));
            stored && !stored->isEmpty())
            address = *stored;
    }
    return QUrl(address);
}

void TMainForm::ShowCableBanner(const QString& text) {
    lblCableBanner->setText(text);
    lblCableBanner->setVisible(!text.isEmpty());
}

void TMainForm::SetStatusText(int panel, const QString& text) {
    FStatusPanels[panel]->setText(text);
    if (panel == 0)
        FitStatusPanel();
}

void TMainForm::FitStatusPanel() {
    // Fixed, so the cable panel beside it does not jump with every text; wide enough
    // for the usual connection text and widened for a longer port name.
    QLabel* label = FStatusPanels[0];
    const QFontMetrics metrics = label->fontMetrics();
    const int padding = 2 * metrics.averageCharWidth() + label->contentsMargins().left() +
                        label->contentsMargins().right();
    const int usual =
        metrics.horizontalAdvance(QStringLiteral("Device NOT connected to /dev/ttyUSB0"));
    label->setFixedWidth(std::max(usual, metrics.horizontalAdvance(label->text())) + padding);
}

void TMainForm::ShowIdentity(const TIdentity& identity) {
    edPyraloSerialNumber->setText(identity.SerialNumber);
    edPyraloDeviceName->setText(identity.DeviceName);
    edHWVersion->setText(identity.HardwareVersion);
    edFWVersion->setText(identity.FirmwareVersion);
    FFactoryTexts = {identity.SerialNumber, identity.DeviceName, identity.HardwareVersion};
    if (FStation)
        FStation->ShowFactorySettings(FFactoryTexts);
}

void TMainForm::ShowCalibrationDate(const QString& text) {
    edLastCalDate->setText(text);
}

void TMainForm::ClearIdentity() {
    for (QLineEdit* box :
         {edPyraloSerialNumber, edPyraloDeviceName, edHWVersion, edFWVersion, edLastCalDate})
        box->clear();
    // The editor's serial number and device name go too; its hardware version stays.
    if (FStation)
        FFactoryTexts.HardwareVersion = FStation->FactorySettings().HardwareVersion;
    FFactoryTexts.SerialNumber.clear();
    FFactoryTexts.DeviceName.clear();
    if (FStation)
        FStation->ShowFactorySettings(FFactoryTexts);
    lblCalibrationDue->clear();
    lblCalibrationDue->setVisible(false);
    FMemoryPanel->Clear();
}

void TMainForm::ShowMemoryFill(std::optional<uint32_t> Filled) {
    FMemoryPanel->ShowFill(Filled);
}

TFactorySettingsTexts TMainForm::FactorySettingsEditorTexts() const {
    return FStation ? FStation->FactorySettings() : FFactoryTexts;
}

void TMainForm::ShowPyraloPage() {
    PageControl->setCurrentWidget(tsPyralo);
}

void TMainForm::SetReadoutTexts(const QString& text) {
    FReadoutText = text;
    if (FStation)
        FStation->SetReadoutTexts(text);
}

// The table is read into the SENSORS page at every connect, so the page is made then.
void TMainForm::LoadSensorTable() {
    EnsureSensorsPage().LoadAnalogSensorDefinitions();
}

void TMainForm::CloseSensorTable() {
    if (FSensorsPage)
        FSensorsPage->CloseTable();
}

void TMainForm::SetBusyMarquee(bool busy) {
    // A range of 0..0 is Qt's marquee.
    CommsProgressBar->setRange(0, busy ? 0 : 100);
    if (!busy) {
        CommsProgressBar->setValue(0);
        StopStyleAnimations(CommsProgressBar);
    }
}

// The style animates a marquee with an animation object that it keeps, repainting the
// bar about 60 times a second, long after the bar is back to normal: an idle window
// then costs a few percent of a core. The style's animations are children of the
// widget they paint; deleting them stops them for good, and the next marquee starts
// its own.
void TMainForm::StopStyleAnimations(QWidget* widget) {
    const auto animations = widget->findChildren<QAbstractAnimation*>(Qt::FindDirectChildrenOnly);
    for (QAbstractAnimation* animation : animations)
        delete animation;
}

void TMainForm::ShowProgress(bool download, uint32_t progress, uint32_t maxProgress, bool error) {
    QProgressBar* bar = download ? CommsDownloadProgressBar : CommsProgressBar;
    if (maxProgress == 0) {
        // The link's reset at the end of a transfer. Qt draws a range of 0..0 as
        // a busy marquee, which would look like a transfer still running (or a
        // full bar once its animation is stopped): back to the empty bar instead.
        bar->setRange(0, 100);
        progress = 0;
    } else {
        bar->setRange(0, static_cast<int>(std::min<uint32_t>(maxProgress, INT32_MAX)));
    }
    bar->setValue(static_cast<int>(std::min<uint32_t>(progress, INT32_MAX)));
    bar->setProperty("error", error);
    bar->setStyleSheet(error ? QStringLiteral("QProgressBar::chunk { background: #c0392b; }")
                             : QString());
    if (download) {
        // Timed from the first report; the text goes when the bar is back at 0.
        if (progress == 0 || !FDownloadTimer.isValid())
            FDownloadTimer.start();
        const bool running =
            FDownloads && FDownloads->Downloading() && progress > 0 && progress < maxProgress;
        lblDownloadProgress->setText(
            running ? DownloadProgressText(progress, maxProgress, FDownloadTimer.elapsed())
                    : QString());
    }
    // A bar that is full, failed or empty has nothing left to animate.
    if (error || progress == 0 || progress >= maxProgress)
        StopStyleAnimations(bar);
}

void TMainForm::NewPyraloData(const TAnalogInputSample& sample) {
    // No calibration runs before its page exists.
    if (FStation)
        FStation->NewPyraloData(sample);
}

// ---------------------------------------------------------------------------
// The voltage generator is watched from the start (every attach sets it to its
// safe default); the meter and the calibration come with the CALIBRATION page.

void TMainForm::CreateGenerator(TMainFormOptions& options) {
    const QString spec = options.GeneratorSpec ? *options.GeneratorSpec : GeneratorTransportSpec();
    auto enumerator = options.HidEnumerator
                          ? std::move(options.HidEnumerator)
                          : MakeHidEnumeratorFor(spec, VG_VENDOR_ID, VG_PRODUCT_ID);
    FVGData = std::make_unique<TVGData>(spec, std::move(enumerator));
    FVGData->AskOperator = [this](const QString& text) { FDialogs->Information(text); };
    FVGData->OnError = [this](const QString& message) { FDialogs->ErrorReport(message); };
    connect(FVGData.get(), &TVGData::OnVGAttached, this, [this] {
        // Every attach starts with the output off.
        RunReportingErrors(*FDialogs, [this] { FVGData->SetDefault(); });
        SetAllowances();
    });
    connect(FVGData.get(), &TVGData::OnVGDetached, this, [this] { SetAllowances(); });

    FStationContext.Link = FCommsData.get();
    FStationContext.Generator = FVGData.get();
    FStationContext.Dialogs = FDialogs.get();
    FStationContext.GlobalData = FGlobalData.get();
    FStationContext.MetersFolder = options.MetersFolder;
    FStationContext.Meters = options.Meters;
    FStationContext.Printers = options.Printers;
    FStationContext.Certificate = options.Certificate;
    FStationContext.SetAllowances = [this] { SetAllowances(); };
    FStationContext.Busy = [this] { return FFlow && FFlow->CommsBusy(); };
    FStationContext.RegistrationsFolder = [this] { return RegistrationsFolderInEffect(); };
    FStationContext.StoreFactorySettings = [this] { FFlow->StoreFactorySettingsClick(); };
}

} // namespace pyralo
