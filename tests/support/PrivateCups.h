// A CUPS server of the test's own: configuration, spool and logs in a
// temporary folder, listening only on a socket there, with one queue
// "CertPDF" of the cups-pdf driver. Programs started by the test reach it
// through CUPS_SERVER=socket(); nothing of the machine's own printing is touched.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <string>
#include <unistd.h>

namespace pyralo::testing {

class TPrivateCups {
public:
    TPrivateCups() {
        const QString cupsd = QStringLiteral("/usr/sbin/cupsd");
        if (!QFileInfo(cupsd).isExecutable()) {
            FProblem = "cupsd is not installed (package cups)";
            return;
        }
        const QDir d(FDir.path());
        for (const char* sub : {"spool/tmp", "cache", "state", "log", "out"})
            d.mkpath(QString::fromLatin1(sub));
        FSocket = d.filePath(QStringLiteral("cups.sock"));
        write(d.filePath("cupsd.conf"),
              "Listen " + FSocket.toUtf8() +
                  "\nLogLevel info\nBrowsing No\nWebInterface No\n"
                  "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n"
                  "</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                  "  </Limit>\n</Policy>\n");
        const QByteArray root = d.path().toUtf8();
        write(d.filePath("cups-files.conf"),
              "ServerRoot " + root + "\nRequestRoot " + root + "/spool\nTempDir " + root +
                  "/spool/tmp\nCacheDir " + root + "/cache\nStateDir " + root +
                  "/state\nAccessLog " + root + "/log/access_log\nErrorLog " + root +
                  "/log/error_log\nPageLog " + root +
                  "/log/page_log\nServerBin /usr/lib/cups\n"
                  "DataDir /usr/share/cups\nSandboxing Relaxed\nFileDevice Yes\n");
        FServer.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), d.filePath("cupsd.conf"),
                              QStringLiteral("-s"), d.filePath("cups-files.conf")});
        if (!FServer.waitForStarted(10000)) {
            FProblem = "cupsd does not start: " + FServer.errorString().toStdString();
            return;
        }
        for (int i = 0; i < 100 && !QFileInfo::exists(FSocket); ++i)
            QThread::msleep(100);
        if (!QFileInfo::exists(FSocket)) {
            FProblem = "cupsd did not open its socket; error_log: " + log();
            return;
        }
        // cups-pdf's backend runs only as root; a cupsd of a normal user prints
        // to a file instead, through the same filters.
        const QString device = ::geteuid() == 0 ? QStringLiteral("cups-pdf:/")
                                                : QStringLiteral("file://") +
                                                      d.filePath(QStringLiteral("out/printed"));
        const auto [code, text] =
            run(QStringLiteral("/usr/sbin/lpadmin"),
                {QStringLiteral("-h"), FSocket, QStringLiteral("-p"), QStringLiteral("CertPDF"),
                 QStringLiteral("-E"), QStringLiteral("-v"), device, QStringLiteral("-P"),
                 QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd")});
        if (code != 0)
            FProblem = "lpadmin failed: " + text;
    }
    ~TPrivateCups() {
        if (FServer.state() != QProcess::NotRunning) {
            FServer.terminate();
            if (!FServer.waitForFinished(10000)) {
                FServer.kill();
                FServer.waitForFinished(5000);
            }
        }
    }

    // Empty when the server runs with its queue.
    const std::string& problem() const { return FProblem; }
    const QString& socket() const { return FSocket; }
    // Its configuration, spool, logs and (as a normal user) "out/printed".
    QString folder() const { return FDir.path(); }
    std::string log() const {
        QFile f(QDir(FDir.path()).filePath("log/error_log"));
        f.open(QIODevice::ReadOnly);
        return f.readAll().right(2000).toStdString();
    }
    // lpstat's list of the queue's completed jobs ("CertPDF-7 root 1024 ...").
    // The completed-jobs list once it names job Job of the queue, or as it stands
    // after a minute of waiting for that.
    QString waitForCompletedJob(const QString& job) const {
        const QString name = QStringLiteral("CertPDF-") + job + QLatin1Char(' ');
        QString completed = completedJobs();
        for (int i = 0; i < 600 && !completed.contains(name); ++i) {
            QThread::msleep(100);
            completed = completedJobs();
        }
        return completed;
    }

    QString completedJobs() const {
        return QString::fromStdString(
            run(QStringLiteral("/usr/bin/lpstat"),
                {QStringLiteral("-h"), FSocket, QStringLiteral("-W"), QStringLiteral("completed"),
                 QStringLiteral("-o"), QStringLiteral("CertPDF")})
                .second);
    }

private:
    static void write(const QString& path, const QByteArray& text) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
    static std::pair<int, std::string> run(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(30000))
            return {-1, "time-out"};
        return {p.exitCode(), (p.readAllStandardOutput() + p.readAllStandardError()).toStdString()};
    }

    QTemporaryDir FDir;
    QProcess FServer;
    QString FSocket;
    std::string FProblem;
};

} // namespace pyralo::testing
