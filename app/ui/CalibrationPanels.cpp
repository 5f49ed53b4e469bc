/*
 * Builds two station panels, one around the meter's TAgilentHandler and one around the generator's
 * TVGData, both held by reference and not owned. Clicks go down as calls on those objects, and
 * their state, status and readings come back as signals that rewrite the labels. A meter reading
 * is shown first and then passed to the OnReading callback, which is how the calibration gets it.
 * Changes of connection or attachment end in the FSetAllowances callback, so that its owner can
 * work out again what is allowed.
 */
#include "CalibrationPanels.h"

#include "ScpiText.h"
#include "UserDialogs.h"
#include "dmVG.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace pyralo::agilent;

namespace pyralo {

// The input is in millivolts: 1.23456 becomes 1234.56 and is shown as "1234.6 µV".
QString MeasuredValueText(double millivolts) {
    return QString::number(millivolts * 1000.0, 'f', 1) + QStringLiteral(" µV");
}

// The meter list is needed only during construction, because its entries and its problem text are
// copied into members; a caller may pass a local list. The handler and the dialogs are kept as
// references and have to stay alive while the panel uses them.
TMeterPanel::TMeterPanel(TAgilentHandler& handler, const TAgilentList& meters, IUserDialogs& dialogs,
                         std::function<void()> setAllowances, QWidget* parent)
    : QGroupBox(QStringLiteral("Reference multimeter"), parent), FHandler(handler), FMeters(meters.Meters),
      FListProblem(meters.Problem()), FDialogs(dialogs), FSetAllowances(std::move(setAllowances)) {
    setObjectName(QStringLiteral("AgilentPanel"));
    AgilentLabel = new QLabel(QStringLiteral("Agilent"), this);
    AgilentLabel->setObjectName(QStringLiteral("AgilentLabel"));
    MeasuredValueLabel = new QLabel(QStringLiteral("--"), this);
    MeasuredValueLabel->setObjectName(QStringLiteral("MeasuredValueLabel"));
    // As wide as a full-scale reading, so a reading of other width (every half
    // second) does not lay the page out again.
    MeasuredValueLabel->setMinimumWidth(
        MeasuredValueLabel->fontMetrics().horizontalAdvance(QStringLiteral("-1234567.8 µV")));
    // Why there is nothing to choose, or why the last reply was no reading.
    lblAgilentProblem = new QLabel(meters.Problem(), this);
    lblAgilentProblem->setObjectName(QStringLiteral("lblAgilentProblem"));
    lblAgilentProblem->setWordWrap(true);
    cbAgilentSelector = new QComboBox(this);
    cbAgilentSelector->setObjectName(QStringLiteral("cbAgilentSelector"));
    // Rows follow the order of FMeters, so a row number is also an index into that list;
    // btnConnectAgilentClick and SelectMeter rely on it. A combo box selects its first item by
    // itself once one is added, hence the explicit index afterwards.
    for (const TAgilent& meter : FMeters)
        cbAgilentSelector->addItem(AgilentSelectorLine(meter));
    // The only meter needs no choosing; of several, none is chosen until the
    // window selects the one used last.
    cbAgilentSelector->setCurrentIndex(FMeters.size() == 1 ? 0 : -1);
    btnConnectAgilent = new QPushButton(QStringLiteral("&Connect"), this);
    btnConnectAgilent->setObjectName(QStringLiteral("btnConnectAgilent"));
    btnDisconnectAgilent = new QPushButton(QStringLiteral("&Disconnect"), this);
    btnDisconnectAgilent->setObjectName(QStringLiteral("btnDisconnectAgilent"));

    auto* layout = new QGridLayout(this);
    layout->addWidget(AgilentLabel, 0, 0);
    layout->addWidget(MeasuredValueLabel, 0, 1);
    layout->addWidget(cbAgilentSelector, 1, 0, 1, 2);
    layout->addWidget(btnConnectAgilent, 2, 0);
    layout->addWidget(btnDisconnectAgilent, 2, 1);
    layout->addWidget(lblAgilentProblem, 3, 0, 1, 2);

    connect(btnConnectAgilent, &QAbstractButton::clicked, this, [this] { btnConnectAgilentClick(); });
    connect(btnDisconnectAgilent, &QAbstractButton::clicked, this, [this] { btnDisconnectAgilentClick(); });
    connect(&FHandler, &TAgilentHandler::OnStateChange, this, &TMeterPanel::NewAgilentConnectionState);
    connect(&FHandler, &TAgilentHandler::OnNewAgilentStatus, this, &TMeterPanel::NewAgilentStatus);
    connect(&FHandler, &TAgilentHandler::OnNewRealtimeData, this, &TMeterPanel::NewAgilentData);
    connect(&FHandler, &TAgilentHandler::OnReadingRefused, this,
            [this](const QString& message) { lblAgilentProblem->setText(message); });
}

void TMeterPanel::btnConnectAgilentClick() {
    // A station without its meters file is told so when it tries to use a meter,
    // not with an error box at every start.
    if (!FListProblem.isEmpty()) {
        FDialogs.ErrorReport(FListProblem);
        return;
    }
    // The index is -1 while nothing is chosen, and the click then does nothing.
    const int index = cbAgilentSelector->currentIndex();
    if (index < 0 || index >= FMeters.size())
        return;
    // Remembering the meter and connecting to it run under separate guards, so a failure to
    // remember it is reported without keeping the connection from being tried.
    if (OnMeterChosen)
        RunReportingErrors(FDialogs, [&] { OnMeterChosen(FMeters[index]); });
    RunReportingErrors(FDialogs, [&] {
        lblAgilentProblem->clear();
        // Any open connection is closed first; the poller goes online once connected.
        FHandler.Connect(FMeters[index]);
        FHandler.SetDisplayLine(QStringLiteral("REFERENCE"));
    });
}

void TMeterPanel::btnDisconnectAgilentClick() { FHandler.Disconnect(); }

// The loop does not stop at a match, so of two entries with the same serial number the later one
// ends up selected.
void TMeterPanel::SelectMeter(const QString& serialNumber) {
    for (int i = 0; i < FMeters.size(); ++i)
        if (FMeters[i].SerialNumber == serialNumber)
            cbAgilentSelector->setCurrentIndex(i);
}

// Reconnecting is asked separately, since the connection state alone need not show that another
// attempt is due.
bool TMeterPanel::MeterInUse() const {
    const TConnectionState state = FHandler.ConnectionState();
    return state == csConnecting || state == csConnected || state == csDisConnecting ||
           FHandler.Reconnecting();
}

void TMeterPanel::NewAgilentConnectionState(TConnectionState state) {
    AgilentLabel->setText(ConnectionStateText(state));
    if (FSetAllowances)
        FSetAllowances();
}

// A status without a text leaves the last reading on the label.
void TMeterPanel::NewAgilentStatus(TAgilentStatus status) {
    const QString text = AgilentStatusText(status);
    if (!text.isEmpty())
        MeasuredValueLabel->setText(text);
}

// A reading that arrives while this method's error box is open is dropped whole: it is neither
// shown nor handed to the calibration.
void TMeterPanel::NewAgilentData(const TAgilentRealtime& reading) {
    // While the operator reads one error, further readings are not stacked on it.
    if (FShowingError)
        return;
    MeasuredValueLabel->setText(MeasuredValueText(reading.MeasuredResult));
    // clear() relays the panel out even when there is nothing to clear.
    if (!lblAgilentProblem->text().isEmpty())
        lblAgilentProblem->clear();
    if (!OnReading)
        return;
    // Qt does not support exceptions leaving a slot, so they end here. The flag goes up before the
    // box opens, because a modal box runs its own event loop and lets the next reading in.
    try {
        OnReading(reading);
    } catch (const std::exception& e) {
        FShowingError = true;
        FDialogs.ErrorReport(QString::fromUtf8(e.what()));
        FShowingError = false;
    }
}

TGeneratorPanel::TGeneratorPanel(TVGData& vg, IUserDialogs& dialogs, std::function<void()> setAllowances,
                                 QWidget* parent)
    : QGroupBox(QStringLiteral("Voltage generator"), parent), FVG(vg), FDialogs(dialogs),
      FSetAllowances(std::move(setAllowances)) {
    setObjectName(QStringLiteral("VGPanel"));
    VGConnectedLabel = new QLabel(QStringLiteral("Voltage generator detached"), this);
    VGConnectedLabel->setObjectName(QStringLiteral("VGConnectedLabel"));
    lblVGOutput = new QLabel(this);
    lblVGOutput->setObjectName(QStringLiteral("lblVGOutput"));
    cbVGOnOff = new QCheckBox(QStringLiteral("Output Enabled"), this);
    cbVGOnOff->setObjectName(QStringLiteral("cbVGOnOff"));
    cbVGOnOff->setVisible(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(VGConnectedLabel);
    layout->addWidget(lblVGOutput);
    layout->addWidget(cbVGOnOff);
    // The clicked signal follows a click and not setChecked, so ShowOutput can update the box
    // without sending a command back to the generator.
    connect(cbVGOnOff, &QAbstractButton::clicked, this, [this](bool checked) {
        if (FVG.Connected())
            RunReportingErrors(FDialogs, [&] { FVG.Enable(checked); });
    });
    connect(&FVG, &TVGData::OnVGAttached, this, &TGeneratorPanel::VGAttached);
    connect(&FVG, &TVGData::OnVGDetached, this, &TGeneratorPanel::VGDetached);
    connect(&FVG, &TVGData::OnOutputChanged, this, &TGeneratorPanel::ShowOutput);
    // The panel may come after the generator was found.
    if (FVG.Connected())
        VGConnectedLabel->setText(QStringLiteral("Voltage generator attached"));
    ShowOutput();
}

// Without a set-point only the on/off part is returned. A set-point of 1.2 V with the output on
// gives "Output on, set-point 1200.00 mV", always with two decimals.
QString GeneratorOutputText(std::optional<float> setPointVolts, bool outputOn) {
    QString text = outputOn ? QStringLiteral("Output on") : QStringLiteral("Output off");
    if (setPointVolts)
        text += QStringLiteral(", set-point %1 mV").arg(double(*setPointVolts) * 1000.0, 0, 'f', 2);
    return text;
}

// Reads everything from the generator object and takes nothing from the signal, so it can be
// called at any time; while detached the line is blank.
void TGeneratorPanel::ShowOutput() {
    lblVGOutput->setText(FVG.Connected() ? GeneratorOutputText(FVG.SetPoint(), FVG.OutputOn())
                                         : QString());
    cbVGOnOff->setChecked(FVG.OutputOn());
}

void TGeneratorPanel::VGAttached() {
    // The main window has set it to its default (output off) already.
    VGConnectedLabel->setText(QStringLiteral("Voltage generator attached"));
    ShowOutput();
    if (FSetAllowances)
        FSetAllowances();
}

void TGeneratorPanel::VGDetached() {
    VGConnectedLabel->setText(QStringLiteral("Voltage generator detached"));
    ShowOutput();
    if (FSetAllowances)
        FSetAllowances();
}

} // namespace pyralo
