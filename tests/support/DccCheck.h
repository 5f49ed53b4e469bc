// Checks a digital calibration certificate as its readers will: validated
// against the DCC 3.0.0 schema by xmllint (offline, through the catalog of
// the schemas that lie beside the checkout in ../shared/schemas), and its
// values read back by tests/tools/check_dcc.py. Needs PYRALO_DCC_SCHEMAS and
// PYRALO_TEST_TOOLS.
#pragma once

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace pyralo::test {

inline QString DccSchemaFolder() {
    return QStringLiteral(PYRALO_DCC_SCHEMAS);
}

// Empty when valid, else what xmllint said (or why it could not run).
inline QString DccSchemaProblems(const QString& file) {
    const QString schemas = DccSchemaFolder();
    const QString xsd = schemas + QStringLiteral("/dcc-3.0.0/dcc.xsd");
    const QString catalog = schemas + QStringLiteral("/catalog.xml");
    if (!QFileInfo(xsd).isFile() || !QFileInfo(catalog).isFile())
        return QStringLiteral("The DCC schemas are not at %1 (dcc-3.0.0/dcc.xsd, catalog.xml): "
                              "the checkout's parent folder must hold shared/schemas, or "
                              "configure with -DPYRALO_DCC_SCHEMAS=FOLDER")
            .arg(schemas);
    QProcess xmllint;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XML_CATALOG_FILES"), catalog);
    xmllint.setProcessEnvironment(env);
    xmllint.setProcessChannelMode(QProcess::MergedChannels);
    xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--nonet"), QStringLiteral("--noout"),
                                              QStringLiteral("--schema"), xsd, file});
    if (!xmllint.waitForStarted(10000))
        return QStringLiteral("xmllint does not start (package libxml2-utils)");
    xmllint.waitForFinished(60000);
    const QString said = QString::fromUtf8(xmllint.readAll());
    return xmllint.exitCode() == 0 ? QString() : said;
}

// The DCC's values compared with the results JSON (and the workbook, when
// given) by an independent reader; returns its report
// {"mismatches": [...], "checked": n, "admin": {...}}.
inline QJsonObject ReadBackDcc(const QString& dcc, const QString& resultsJson,
                               const QString& workbook = QString()) {
    QProcess p;
    QStringList args{QStringLiteral(PYRALO_TEST_TOOLS "/check_dcc.py"), dcc, resultsJson};
    if (!workbook.isEmpty())
        args << workbook;
    p.start(QStringLiteral("/usr/bin/python3"), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace pyralo::test

// Valid against the schema, or the test fails with xmllint's words.
#define EXPECT_DCC_VALID(file)                                                                     \
    EXPECT_EQ(pyralo::test::DccSchemaProblems(file), QString()) << (file).toStdString()
