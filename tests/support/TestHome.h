// Every test program keeps its data and settings folders (XDG_DATA_HOME,
// XDG_CONFIG_HOME) in a folder of its own, removed when it ends: the station
// records, raw downloads and settings its windows and the programs it starts
// write never meet those of another test program running at the same time, of
// an earlier run, or the tester's own. Made before the application object, so
// that Qt and every child process see it.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace pyralo::test {

class TTestHome {
public:
    TTestHome() : FDir(QDir::tempPath() + QStringLiteral("/pyralo-test-home-XXXXXX")) {
        if (!FDir.isValid()) {
            std::fprintf(stderr, "no folder for the test's data: %s\n",
                         qPrintable(FDir.errorString()));
            std::exit(2);
        }
        for (const char* name : {"data", "config"})
            QDir(FDir.path()).mkpath(QString::fromLatin1(name));
        qputenv("XDG_DATA_HOME", QFile::encodeName(FDir.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FDir.filePath(QStringLiteral("config"))));
    }

private:
    QTemporaryDir FDir;
};

} // namespace pyralo::test
