/*
 * Plays a multimeter for TCP clients on the Qt event loop. OnNewConnection hooks up each client,
 * OnLine logs and echoes every complete line and then works out the reply, and Reading supplies
 * measured values. The fault switches are consulted as connections and lines come in, so they can
 * be changed during a session. All clients share the display text, the line log and the query
 * count.
 */
#include "SimulatedMeter.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>

namespace pyralo {

namespace {

// Compares the whole line, ignoring case, so "meas:volt:dc?" matches but "MEAS:VOLT:DC? 10" gets
// its echo and no reading. Every query listed is answered from the same bench voltage.
bool IsMeasurementQuery(const QString& line) {
    static const QStringList queries = {QStringLiteral("MEAS:VOLT:DC?"), QStringLiteral("MEAS:CURR:DC?"),
                                        QStringLiteral("MEAS:FRES?"), QStringLiteral("MEAS:VOLT:AC?"),
                                        QStringLiteral("MEAS:CURR:AC?"), QStringLiteral("READ?")};
    return queries.contains(line.toUpper());
}

} // namespace

std::optional<QString> ParseScpiString(const QString& argument) {
    const QString text = argument.trimmed();
    // The length test rejects a single quote character, which would otherwise pass as both opening
    // and closing quote. A bare pair of quotes is valid and gives an empty string, not nullopt.
    if (text.size() < 2 || text.front() != QLatin1Char('"') || text.back() != QLatin1Char('"'))
        return std::nullopt;
    QString result;
    const QString inner = text.mid(1, text.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        // A quote inside must be doubled and yields one: "a""b" becomes a"b, while "a"b" is
        // malformed.
        if (inner[i] == QLatin1Char('"')) {
            if (i + 1 >= inner.size() || inner[i + 1] != QLatin1Char('"'))
                return std::nullopt; // a lone quote ends the string early
            ++i;
        }
        result += inner[i];
    }
    return result;
}

TSimulatedMeter::TSimulatedMeter(std::shared_ptr<TBenchVoltage> bench, QObject* parent)
    : QObject(parent), FServer(new QTcpServer(this)),
      FBench(bench ? std::move(bench) : std::make_shared<TBenchVoltage>()) {
    connect(FServer, &QTcpServer::newConnection, this, &TSimulatedMeter::OnNewConnection);
}

TSimulatedMeter::~TSimulatedMeter() = default;

quint16 TSimulatedMeter::Listen(quint16 port) {
    if (!FServer->listen(QHostAddress::LocalHost, port))
        throw std::runtime_error("cannot listen: " + FServer->errorString().toStdString());
    return FServer->serverPort();
}

quint16 TSimulatedMeter::Port() const { return FServer->serverPort(); }

void TSimulatedMeter::OnNewConnection() {
    while (QTcpSocket* client = FServer->nextPendingConnection()) {
        ++FConnections;
        // Deletion is deferred because OnLine can abort the socket inside the readyRead handler,
        // which still uses client afterwards.
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        if (!FFaults.Greeting.isEmpty())
            client->write(FFaults.Greeting.toLatin1() + "\r\n");
        connect(client, &QTcpSocket::readyRead, this, [this, client] {
            // One readyRead can bring several lines or part of one; an incomplete line stays
            // buffered until the rest arrives.
            while (client->canReadLine()) {
                const QString line = QString::fromLatin1(client->readLine()).trimmed();
                OnLine(client, line);
                // After an abort in OnLine the lines still buffered are not processed.
                if (client->state() != QAbstractSocket::ConnectedState)
                    return;
            }
        });
    }
}

QByteArray TSimulatedMeter::Reading() {
    // Garbage takes precedence over overload, and the comma switch affects only real readings.
    if (FFaults.Garbage)
        return QByteArrayLiteral("#?@!");
    if (FFaults.Overload)
        return QByteArrayLiteral("+9.90000000E+37");
    std::uniform_real_distribution<double> noise(-FNoise, FNoise);
    const double volts = FBench->Get() + (FNoise > 0 ? noise(FRandom) : 0.0);
    // 1.5 V without noise becomes "+1.50000000E+00", or "+1,50000000E+00" with the comma switch.
    QByteArray text = QString::asprintf("%+.8E", volts).toLatin1();
    if (FFaults.CommaDecimal)
        text.replace('.', ',');
    return text;
}

void TSimulatedMeter::OnLine(QTcpSocket* client, const QString& line) {
    FReceived.append(line);
    emit LineReceived(line);
    // A silent meter sends neither echo nor reply, yet the line has been logged and signalled.
    if (FFaults.Silent)
        return;
    client->write(line.toLatin1() + "\r\n");

    const QString upper = line.toUpper();
    QByteArray reply;
    if (IsMeasurementQuery(line)) {
        ++FQueries;
        // The count runs across connections and is not reset: with 3, the third query drops the
        // connection, and so does each later one, even after a reconnect.
        if (FFaults.DropAtQuery > 0 && FQueries >= FFaults.DropAtQuery) {
            client->abort();
            return;
        }
        reply = Reading();
    } else if (upper == QLatin1String("*IDN?")) {
        reply = QByteArrayLiteral("Agilent Technologies,34461A,MY00000000,SIM");
    } else if (upper == QLatin1String("DISP:WIND2:TEXT:CLEAR")) {
        FDisplayText.clear();
        emit DisplayTextChanged(FDisplayText);
    } else if (upper.startsWith(QLatin1String("DISP:WIND2:TEXT?"))) {
        // A copy, because replace() edits in place and FDisplayText must keep its single quotes.
        QString quoted = FDisplayText;
        reply = (QLatin1Char('"') + quoted.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'))
                    .toLatin1();
    } else if (upper.startsWith(QLatin1String("DISP:WIND2:TEXT "))) {
        // 16 is the length of the prefix with its space. The text is cut from line, not upper, to
        // keep its case. A malformed argument leaves the display unchanged.
        if (const auto text = ParseScpiString(line.mid(16))) {
            FDisplayText = *text;
            emit DisplayTextChanged(FDisplayText);
        }
    }
    if (reply.isEmpty())
        return;
    if (FFaults.DelayMs > 0) {
        // The client may disconnect and be deleted during the delay; the guarded pointer is then
        // null and the reply is dropped.
        QPointer<QTcpSocket> target(client);
        QTimer::singleShot(FFaults.DelayMs, this, [target, reply] {
            if (target)
                target->write(reply + "\r\n");
        });
        return;
    }
    client->write(reply + "\r\n");
}

} // namespace pyralo
