// pyralo2-cli run as a process, the way a script runs it: its exit status,
// standard output and standard error. Needs PYRALO_CLI_PATH.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace pyralo::test {

struct TCliRun {
    int Status = -1;
    QString Out, Err;
};

// The environment is the test's own, with Env's variables set on top.
inline TCliRun RunCli(const QStringList& args,
                      const std::vector<std::pair<QString, QString>>& env = {}) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : env)
        e.insert(name, value);
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(PYRALO_CLI_PATH), args);
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace pyralo::test
