/*
 * Starts the simulator program and learns from the first line of its standard output which device
 * path to open. The constructor returns only once that line is there, and throws if starting or
 * any single wait for output exceeds five seconds. Standard error stays on a separate channel, so
 * messages cannot be taken for the path.
 */
#include "SimProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

namespace pyralo::test {

TSimProcess::TSimProcess(const QStringList& args) {
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    FProcess.start(QStringLiteral(PYRALO_SIM_PATH), args);
    if (!FProcess.waitForStarted(5000))
        throw std::runtime_error("pyralo-sim did not start");
    // Output can arrive in pieces, so waiting goes on until a whole line is buffered; each piece
    // restarts the five seconds.
    while (!FProcess.canReadLine()) {
        if (!FProcess.waitForReadyRead(5000))
            throw std::runtime_error("pyralo-sim printed no device path: " +
                                     FProcess.readAllStandardError().toStdString());
    }
    FPath = QString::fromLocal8Bit(FProcess.readLine()).trimmed();
}

TSimProcess::~TSimProcess() {
    // A simulator that a test has already stopped is left alone; a running one gets three seconds
    // to end politely before it is killed.
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.terminate();
        if (!FProcess.waitForFinished(3000))
            FProcess.kill();
        FProcess.waitForFinished(1000);
    }
}

void TSimProcess::control(const QString& line) {
    FProcess.write((line + '\n').toUtf8());
    FProcess.waitForBytesWritten(1000);
}

void TSimProcess::kill() {
    FProcess.kill();
    FProcess.waitForFinished(3000);
}

void TSimProcess::terminate() {
    FProcess.terminate();
    if (!FProcess.waitForFinished(5000))
        FProcess.kill();
}

QString TSimProcess::stderrText() { return QString::fromLocal8Bit(FProcess.readAllStandardError()); }

QString WriteTempFile(const QString& name, const QByteArray& content) {
    // Created at the first call and removed with its contents at program exit. A repeated name
    // overwrites the earlier file.
    static QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        throw std::runtime_error("cannot write test file");
    return path;
}

} // namespace pyralo::test
