// The cells of a certificate workbook as an independent reader (openpyxl) sees
// them: {"D2": value, ...}. Needs PYRALO_TEST_TOOLS.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace pyralo::test {

inline QJsonObject ReadCertificateCells(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(PYRALO_TEST_TOOLS "/read_certificate_cells.py"), file});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace pyralo::test
