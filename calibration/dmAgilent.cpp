#include "dmAgilent.h"

#include "AgilentMeters.h"
#include "ScpiText.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QTcpSocket>

#include <cmath>
#include <stdexcept>

namespace pyralo {

namespace {

Q_LOGGING_CATEGORY(lcMeterData, "pyralo.meter.data", QtWarningMsg)

// How long the connect step listens for the welcome text after its empty line.
constexpr int WelcomeWaitMs = 500;
// A reply line longer than this is not a meter's answer.
constexpr qsizetype MaxLineLength = 4096;
constexpr char DCVoltageQuery[] = "MEAS:VOLT:DC?";

} // namespace

TWindowSpread WindowSpread(const std::array<double, 9>& window) {
    double sum = 0.0;
    for (double v : window)
        sum += v;
    const double mean = sum / static_cast<double>(window.size());
    double squares = 0.0;
    for (double v : window)
        squares += (v - mean) * (v - mean);
    return {mean, std::sqrt(squares / static_cast<double>(window.size() - 1))};
}

TAgilentData::TAgilentData(QObject* parent) : QObject(parent), FClient(new QTcpSocket(this)) {
    // A flooding meter waits in its own send buffer, not in this process's memory.
    FClient->setReadBufferSize(64 * 1024);
}

TAgilentData::~TAgilentData() {
    // Freed without events: the receivers may already be gone.
    OnNewAgilentStatus = nullptr;
    FClient->abort();
}

bool TAgilentData::Connected() const {
    return FClient->state() == QAbstractSocket::ConnectedState;
}

void TAgilentData::DoOnNewAgilentStatus(TAgilentStatus Value) {
    if (OnNewAgilentStatus)
        OnNewAgilentStatus(Value);
}

void TAgilentData::Connect(const QString& DNSName) {
    if (Connected())
        Disconnect();
    FClient->abort();
    FInput.clear();
    FWelcome.clear();
    TAgilent meter;
    try {
        meter = ParseMeterAddress(DNSName);
    } catch (const std::invalid_argument& e) {
        qCWarning(lcMeterData) << "meter address refused:" << e.what();
        DoOnNewAgilentStatus(tasConnectError);
        return;
    }
    FClient->connectToHost(meter.Hostname, meter.Port);
    if (!FClient->waitForConnected(FConnectTimeoutMs)) {
        qCDebug(lcMeterData).noquote() << "connect failed:" << FClient->errorString();
        FClient->abort();
        DoOnNewAgilentStatus(tasConnectError);
        return;
    }
    // An empty line makes the meter answer; whatever it sends meanwhile is its
    // welcome text, of which the last line is kept.
    SendLine({});
    QDeadlineTimer deadline(WelcomeWaitMs);
    while (!deadline.hasExpired() &&
           FClient->waitForReadyRead(static_cast<int>(deadline.remainingTime())))
        FInput += FClient->readAll();
    FInput += FClient->readAll();
    for (qsizetype end; (end = FInput.indexOf('\n')) >= 0;) {
        FWelcome = QString::fromLatin1(FInput.left(end)).trimmed();
        FInput.remove(0, end + 1);
    }
    FInput.clear();
    qCDebug(lcMeterData).noquote() << "welcomstring:" << FWelcome;
    if (!Connected()) {
        DoOnNewAgilentStatus(tasConnectError);
        return;
    }
    DoOnNewAgilentStatus(tasConnected);
}

void TAgilentData::Disconnect() {
    FClient->abort();
    FInput.clear();
    DoOnNewAgilentStatus(tasDisconnected);
}

void TAgilentData::SendLine(const QByteArray& line) {
    FClient->write(line + "\r\n");
    FClient->flush();
}

QByteArray TAgilentData::ReadLine(const QDeadlineTimer& deadline) {
    for (;;) {
        const qsizetype end = FInput.indexOf('\n');
        if (end >= 0) {
            const QByteArray line = FInput.left(end).trimmed();
            FInput.remove(0, end + 1);
            return line;
        }
        if (FInput.size() > MaxLineLength)
            throw EAgilentConnectionException(
                QStringLiteral("The meter's reply is not a number: too long."));
        if (!Connected())
            throw EAgilentConnectionException(QStringLiteral("The meter closed the connection."));
        if (deadline.hasExpired() ||
            !FClient->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            if (!Connected())
                throw EAgilentConnectionException(
                    QStringLiteral("The meter closed the connection."));
            if (deadline.hasExpired())
                throw EAgilentConnectionException(QStringLiteral("The meter gave no reply."));
        }
        FInput += FClient->readAll();
    }
}

double TAgilentData::GetDCVoltage() {
    if (!Connected())
        throw EAgilentConnectionException(QStringLiteral("The meter is not connected."));
    // Whatever is waiting answers nothing we ask now.
    FClient->waitForReadyRead(0);
    FClient->readAll();
    FInput.clear();
    SendLine(DCVoltageQuery);
    const QDeadlineTimer deadline(FReadTimeoutMs);
    // The meter echoes the command first (perhaps after its prompt); what comes
    // before the echo (a late greeting, an earlier echo) answers something else,
    // and blank lines or a repeated echo after it are skipped too.
    while (!ReadLine(deadline).endsWith(DCVoltageQuery)) {
    }
    QByteArray reply;
    do
        reply = ReadLine(deadline);
    while (reply.isEmpty() || reply.endsWith(DCVoltageQuery));
    return ParseMeterReply(QString::fromLatin1(reply));
}

double TAgilentData::GetStabelizedDCVoltage() {
    std::array<double, 9> window{};
    for (double& v : window)
        v = GetDCVoltage();
    TWindowSpread spread = WindowSpread(window);
    for (int more = 0; spread.StdDev > StableSpreadMv; ++more) {
        if (more >= MaxSettlingReadings)
            throw EAgilentConnectionException(
                QStringLiteral("The meter's reading did not settle."));
        std::move(window.begin() + 1, window.end(), window.begin());
        window.back() = GetDCVoltage();
        spread = WindowSpread(window);
    }
    return spread.Mean;
}

bool TAgilentData::GetStableInputVoltage(double& Vin) {
    try {
        Vin = GetStabelizedDCVoltage();
        return true;
    } catch (const EAgilentConnectionException& e) {
        qCDebug(lcMeterData).noquote() << "no stable input voltage:" << e.Message();
        return false;
    }
}

} // namespace pyralo
