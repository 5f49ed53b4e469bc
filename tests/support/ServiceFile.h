// A service file granting a level, for the test build of pyralo2-cli
// (PYRALO_CLI_TEST_SERVICE_PATH reads it from PYRALO_TEST_SERVICE_FILE).
#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace pyralo::test {

// Writes FOLDER/admin/PYRALO.ini with "[Service] Level=level", writable by its
// owner only (a file others could write grants nothing); returns its path.
inline QString WriteServiceFile(const QString& folder, int level) {
    const QString admin = folder + QStringLiteral("/admin");
    QDir().mkpath(admin);
    QFile::setPermissions(admin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                     QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                     QFile::ExeOther);
    const QString path = admin + QStringLiteral("/PYRALO.ini");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QStringLiteral("[Service]\nLevel=%1\n").arg(level).toUtf8());
    file.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                    QFile::ReadOther);
    return path;
}

inline void UseServiceFile(QProcessEnvironment& env, const QString& path) {
    env.insert(QStringLiteral("PYRALO_TEST_SERVICE_FILE"), path);
}

} // namespace pyralo::test
