// The digital calibration certificate (DCC 3.0.0 XML): valid against PTB's
// schema (xmllint), every point and factor read back by an independent reader
// equal to the results JSON and the workbook, texts from outside escaped, and
// the laboratory's identity with what is missing named.
#include "Certificate.h"
#include "CertificateDcc.h"
#include "CertificateFixture.h"
#include "CertificateJson.h"
#include "DccCheck.h"
#include "Laboratory.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

using namespace pyralo;
using namespace pyralo::fixtures;

namespace {

TLaboratory FullLaboratory() {
    return laboratoryFromSettings({{"Name", "Kalibrierlabor Nord"},
                                   {"Address", "Hafenstra\u00dfe 7, 2511 AB Den Haag"},
                                   {"Email", "lab@example.org"},
                                   {"CountryCode", "nl"},
                                   {"AccreditationCode", "K 123"},
                                   {"Languages", "en, nl"},
                                   {"Customer", "Zon & Co"},
                                   {"CustomerAddress", "Delft"}});
}

// The results and the DCC written side by side in a folder, as a certificate does.
struct TWritten {
    QTemporaryDir Dir;
    QString Json, Dcc;
};

void Write(TWritten& w, const TCalibrationResults& r, const TLaboratory& lab) {
    w.Json = w.Dir.filePath(QStringLiteral("results.json"));
    w.Dcc = w.Dir.filePath(QStringLiteral("results.dcc.xml"));
    writeCertificateJson(w.Json, r);
    writeCertificateDcc(w.Dcc, r, lab, QStringLiteral("ZU-0123456789-20240305"));
}

QStringList Strings(const QJsonValue& v) {
    QStringList out;
    for (const QJsonValue& s : v.toArray())
        out << s.toString();
    return out;
}

} // namespace

// Volts from microvolts by moving the decimal point of the shortest digits:
// no binary rounding of their own, whatever the size.
TEST(DccDecimal, MovesThePointOfTheShortestDigits) {
    const struct {
        double Value;
        int Power;
        const char* Text;
    } cases[] = {
        {183.25, -6, "0.00018325"},
        {1200000.0, -6, "1.2"},
        {1202583.9, -6, "1.2025839"},
        {-3.26, -6, "-0.00000326"},
        {0.0, -6, "0"},
        {-0.0, -6, "0"},
        {12345678.94, -6, "12.34567894"},
        {0.1, -6, "0.0000001"},
        {8371864, 0, "8371864"},
        {-1234, 0, "-1234"},
        {1e21, -6, "1000000000000000"},
        {18750.000000000004, -6, "0.018750000000000004"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dccDecimal(c.Value, c.Power), c.Text) << c.Value;
}

TEST(Dcc, IsValidAndHoldsEveryPointFactorAndTheLaboratory) {
    TCalibrationResults r = CertificateResults();
    r.Begin = TClockDate{2024, 3, 4};
    r.End = TClockDate{2024, 3, 5};
    r.HardwareVersion = 12;
    r.FirmwareVersion = 23;
    TWritten w;
    Write(w, r, FullLaboratory());
    EXPECT_DCC_VALID(w.Dcc);

    const QJsonObject read = test::ReadBackDcc(w.Dcc, w.Json);
    EXPECT_EQ(Strings(read["mismatches"]), QStringList());
    // 2 cycles × 7 gains × 2 points × (meter V, instrument V, counts) + 2 × 7 × (offset, span)
    EXPECT_EQ(read["checked"].toInt(), 84 + 28);
    const QJsonObject admin = read["admin"].toObject();
    EXPECT_EQ(admin["software"].toString(), "PYRALO2");
    EXPECT_FALSE(admin["release"].toString().isEmpty());
    EXPECT_EQ(admin["country"].toString(), "NL");
    EXPECT_EQ(Strings(admin["used_languages"]), (QStringList{"en", "nl"}));
    EXPECT_EQ(Strings(admin["mandatory_languages"]), QStringList{"en"});
    EXPECT_EQ(admin["unique_identifier"].toString(), "ZU-0123456789-20240305");
    EXPECT_EQ(admin["begin"].toString(), "2024-03-04");
    EXPECT_EQ(admin["end"].toString(), "2024-03-05");
    EXPECT_EQ(admin["device"].toString(), "ZU16");
    const QJsonObject ids = admin["identifications"].toObject();
    EXPECT_EQ(ids["Serial number"].toString(), "0123456789");
    EXPECT_EQ(ids["Hardware version"].toString(), "1.2");
    EXPECT_EQ(ids["Firmware version"].toString(), "2.3");
    EXPECT_EQ(admin["lab_name"].toString(), "Kalibrierlabor Nord");
    EXPECT_EQ(admin["lab_address"].toString(), "Hafenstra\u00dfe 7, 2511 AB Den Haag");
    EXPECT_EQ(admin["lab_country"].toString(), "NL");
    EXPECT_EQ(admin["lab_code"].toString(), "K 123");
    EXPECT_EQ(admin["operator"].toString(), "J\u00f6rg M\u00fcller");
    EXPECT_EQ(admin["customer"].toString(), "Zon & Co");
    EXPECT_EQ(admin["meter_serial"].toString(), "MY12345678");
    EXPECT_TRUE(admin["meter_description"].toString().contains("CAL-2024-017"));
    EXPECT_EQ(missingLaboratoryFields(FullLaboratory()), QStringList());
}

// Operator, meter and instrument texts are escaped by the writer: the file
// stays well-formed and valid, and reads back as the text that went in (a
// control character XML cannot carry becomes U+FFFD).
TEST(Dcc, HostileTextsAreEscapedNotPasted) {
    TCalibrationResults r = CertificateResults();
    r.Operator = QStringLiteral("<&\"'>]]>\u0001 \U0001F600");
    r.SerialNumber = QStringLiteral("A&B<1>");
    r.DeviceName = QStringLiteral("]]><x/>");
    r.Meter = {QStringLiteral("</dcc:value>"), QStringLiteral("<!-- -->")};
    TLaboratory lab = FullLaboratory();
    lab.Name = QStringLiteral("\"Lab\" & <Co>");
    TWritten w;
    Write(w, r, lab);
    EXPECT_DCC_VALID(w.Dcc);
    QFile file(w.Dcc);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("<&\""));

    const QJsonObject read = test::ReadBackDcc(w.Dcc, w.Json);
    EXPECT_EQ(Strings(read["mismatches"]), QStringList());
    const QJsonObject admin = read["admin"].toObject();
    EXPECT_EQ(admin["operator"].toString(), QStringLiteral("<&\"'>]]>\uFFFD \U0001F600"));
    EXPECT_EQ(admin["identifications"].toObject()["Serial number"].toString(), "A&B<1>");
    EXPECT_EQ(admin["device"].toString(), "]]><x/>");
    EXPECT_EQ(admin["meter_serial"].toString(), "</dcc:value>");
    EXPECT_EQ(admin["lab_name"].toString(), "\"Lab\" & <Co>");
}

// Without the laboratory's settings (and for a new unit, without "as found")
// the DCC is still written and valid; the missing fields are named.
TEST(Dcc, WithoutTheLaboratoryOrAsFoundItIsStillValidAndSaysWhatIsMissing) {
    TCalibrationResults r = CertificateResults();
    r.NewFromFactory = true;
    TWritten w;
    Write(w, r, TLaboratory{});
    EXPECT_DCC_VALID(w.Dcc);
    const QJsonObject read = test::ReadBackDcc(w.Dcc, w.Json);
    // The reader also checks that no "as found" part is there.
    EXPECT_EQ(Strings(read["mismatches"]), QStringList());
    EXPECT_EQ(read["checked"].toInt(), 42 + 14);
    const QJsonObject admin = read["admin"].toObject();
    EXPECT_EQ(admin["country"].toString(), "ZZ");
    EXPECT_EQ(Strings(admin["used_languages"]), QStringList{"en"});
    EXPECT_EQ(admin["lab_name"].toString(), "");
    // Results files of older versions carry no begin and end: the calibration date stands in.
    EXPECT_EQ(admin["begin"].toString(), "2024-03-05");
    EXPECT_FALSE(admin["identifications"].toObject().contains("Hardware version"));

    const QStringList missing = missingLaboratoryFields(TLaboratory{});
    EXPECT_EQ(missing,
              (QStringList{"name", "address", "country code", "accreditation code", "languages"}));
    EXPECT_EQ(missingLaboratoryText(missing),
              "The digital certificate lacks the laboratory's name, address, country code, "
              "accreditation code, languages: the administrator sets them in [Laboratory] of "
              "/etc/pyralo/PYRALO.ini");
    EXPECT_EQ(missingLaboratoryText({}), QString());
}

TEST(LaboratorySettings, KeepWellFormedValuesAndDropTheRest) {
    const struct {
        const char* Key;
        const char* Value;
        const char* Missing; // the field named missing, or "" when the value is kept
    } cases[] = {
        {"CountryCode", "de", ""},
        {"CountryCode", " NL ", ""},
        {"CountryCode", "NLD", "country code"},
        {"CountryCode", "N1", "country code"},
        {"Languages", "en", ""},
        {"Languages", "en nl;de,fr", ""},
        {"Languages", "en, eng", "languages"},
        {"Languages", " , ", "languages"},
        {"Name", "  ", "name"},
        {"Address", "Dorpsstraat 1", ""},
        {"AccreditationCode", "RvA K999", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Key) + "=" + c.Value);
        QMap<QString, QString> values{{"Name", "Lab"},
                                      {"Address", "Street 1"},
                                      {"CountryCode", "NL"},
                                      {"AccreditationCode", "K1"},
                                      {"Languages", "en"}};
        values.insert(QString::fromLatin1(c.Key), QString::fromUtf8(c.Value));
        const QStringList missing = missingLaboratoryFields(laboratoryFromSettings(values));
        EXPECT_EQ(missing,
                  *c.Missing ? QStringList{QString::fromLatin1(c.Missing)} : QStringList());
    }
    const TLaboratory lab = laboratoryFromSettings(
        {{"CountryCode", "de"}, {"Languages", "EN nl en"}, {"Name", "Lab\nSecond line"}});
    EXPECT_EQ(lab.CountryCode, "DE");
    EXPECT_EQ(lab.Languages, (QStringList{"en", "nl"}));
    EXPECT_EQ(lab.Name, "Lab Second line");
}

// The certificate steps write the DCC beside the results, before the workbook:
// it is there even when the template is missing.
TEST(Dcc, IsWrittenBesideTheResultsEvenWithoutATemplate) {
    QTemporaryDir dir;
    TCertificateOptions options;
    options.Folder = dir.path();
    options.TemplatePath = dir.filePath(QStringLiteral("no-template.xlsx"));
    const TCertificateReport report = makeCertificate(CertificateResults(), options);
    EXPECT_FALSE(report.ok());
    ASSERT_TRUE(report.Dcc.Ok) << report.Dcc.Message.toStdString();
    EXPECT_EQ(report.Dcc.Path, dir.filePath(QStringLiteral("ZU-0123456789-20240305.dcc.xml")));
    EXPECT_DCC_VALID(report.Dcc.Path);
    EXPECT_EQ(report.MissingLaboratory.size(), 5);
}
