// Runs the simulated instrument as its own process on a pseudo-terminal.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace pyralo::test {

class TSimProcess {
public:
    explicit TSimProcess(const QStringList& args = {});
    ~TSimProcess();

    const QString& devicePath() const { return FPath; }
    // Sends one control line to the simulator's standard input.
    void control(const QString& line);
    void kill();
    // Stops it as SIGTERM does, so it saves its state (--save-state) first.
    void terminate();
    QString stderrText();

private:
    QProcess FProcess;
    QString FPath;
};

// Writes text to a temporary file that lives as long as the test process.
QString WriteTempFile(const QString& name, const QByteArray& content);

} // namespace pyralo::test
