/*
 * Builds the digital calibration certificate as a DCC 3.0.0 XML document and writes it to a file.
 * Data flows one way: the results and the laboratory settings go through small helpers into a
 * pugixml tree, first the administrative part and then the measurements, and the tree is saved as
 * UTF-8 bytes. Voltages are held in microvolts and written in volts by moving the decimal point in
 * their text. A reading that is not finite throws while the tree is being built, before the file
 * is written.
 */
#include "CertificateDcc.h"

#include "CertificateError.h"
#include "CertificateFile.h"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

#ifndef PYRALO_FILE_VERSION
// Stands in when the build does not define a version, so that the software's release element still
// has a value.
#define PYRALO_FILE_VERSION "0.0.0.0"
#endif

namespace pyralo {

namespace {

// Every text the certificate writes is in English.
constexpr char TextLanguage[] = "en";
// ISO 3166-1 keeps ZZ for an unknown country; the schema demands some code.
constexpr char UnknownCountry[] = "ZZ";

// XML 1.0 cannot carry most control characters, even escaped: they would make
// the file unreadable, so they become U+FFFD. Everything else is escaped by
// pugixml where it writes the text.
std::string xmlText(const QString& text) {
    // The test works on UTF-16 units. Both halves of a surrogate pair lie above 0x20 and pass, so
    // characters outside the basic plane survive.
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool allowed =
            u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u != 0xFFFE && u != 0xFFFF);
        clean.append(allowed ? c : QChar(0xFFFD));
    }
    return clean.toStdString();
}

std::string dateText(const TClockDate& d) {
    // Zero-padded year-month-day, the form of an XML date: month 3 becomes "03". The casts match
    // the %u conversions whatever integer types the fields have.
    char out[16];
    std::snprintf(out, sizeof out, "%04u-%02u-%02u", unsigned(d.Year), unsigned(d.Mon),
                  unsigned(d.Day));
    return out;
}

// Tenths to text: 23 gives "2.3" and 5 gives "0.5". The value must not be negative; the callers
// leave out unknown versions, stored as -1.
std::string versionText(int tenths) {
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// The element shapes that recur in the certificate. A pugixml node is a light handle to the tree,
// so passing it by value still changes the document.
class TDccWriter {
public:
    // <name><content lang="en">text</content></name>, the DCC's text type.
    static pugi::xml_node text(pugi::xml_node parent, const char* element, const QString& value) {
        pugi::xml_node node = parent.append_child(element);
        pugi::xml_node content = node.append_child("dcc:content");
        content.append_attribute("lang") = TextLanguage;
        content.text().set(xmlText(value).c_str());
        return node;
    }
    // Writes the value as given, with only pugixml's escaping. Free text has to go through xmlText
    // first, which text() does by itself.
    static void plain(pugi::xml_node parent, const char* element, const std::string& value) {
        parent.append_child(element).text().set(value.c_str());
    }
    // A D-SI real: <si:real><si:value>…</si:value><si:unit>\volt</si:unit></si:real>.
    static void quantity(pugi::xml_node list, const char* refType, const QString& name,
                         const std::string& value, const char* unit) {
        pugi::xml_node q = list.append_child("dcc:quantity");
        q.append_attribute("refType") = refType;
        text(q, "dcc:name", name);
        pugi::xml_node real = q.append_child("si:real");
        plain(real, "si:value", value);
        plain(real, "si:unit", unit);
    }
    // The address element is written even when empty, the country code only when there is one.
    static void location(pugi::xml_node contact, const QString& address,
                         const QString& countryCode) {
        pugi::xml_node where = contact.append_child("dcc:location");
        text(where, "dcc:further", address);
        if (!countryCode.isEmpty())
            plain(where, "dcc:countryCode", countryCode.toStdString());
    }
};

using W = TDccWriter;

// Microvolts to volts without a division: 1200000 gives "1.2".
std::string volts(double microvolts) {
    return dccDecimal(microvolts, -6);
}

// append_child adds at the end, so the order of these statements is the order of the elements in
// the file. Moving a block moves its element, which matters to a schema that prescribes a
// sequence.
void administrativeData(pugi::xml_node root, const TCalibrationResults& r, const TLaboratory& lab,
                        const QString& certificateName) {
    pugi::xml_node admin = root.append_child("dcc:administrativeData");

    pugi::xml_node software = admin.append_child("dcc:dccSoftware").append_child("dcc:software");
    W::text(software, "dcc:name", QStringLiteral("PYRALO2"));
    W::plain(software, "dcc:release", PYRALO_FILE_VERSION);

    pugi::xml_node core = admin.append_child("dcc:coreData");
    W::plain(core, "dcc:countryCodeISO3166_1",
             lab.CountryCode.isEmpty() ? UnknownCountry : lab.CountryCode.toStdString());
    // Falls back to English, so the list has at least one entry and first() below is valid. The
    // first language listed is also the mandatory one.
    const QStringList languages =
        lab.Languages.isEmpty() ? QStringList{QLatin1String(TextLanguage)} : lab.Languages;
    for (const QString& l : languages)
        W::plain(core, "dcc:usedLangCodeISO639_1", l.toStdString());
    W::plain(core, "dcc:mandatoryLangCodeISO639_1", languages.first().toStdString());
    W::plain(core, "dcc:uniqueIdentifier", xmlText(certificateName));
    // Year 0 marks an unknown date; the day of the calibration is then used for that end of the
    // run.
    W::plain(core, "dcc:beginPerformanceDate", dateText(r.Begin.Year ? r.Begin : r.Date));
    W::plain(core, "dcc:endPerformanceDate", dateText(r.End.Year ? r.End : r.Date));
    W::plain(core, "dcc:performanceLocation", "laboratory");

    pugi::xml_node item = admin.append_child("dcc:items").append_child("dcc:item");
    W::text(item, "dcc:name", r.DeviceName);
    // The instrument's maker is not among what the instrument reports.
    W::text(item.append_child("dcc:manufacturer"), "dcc:name", QString());
    W::plain(item, "dcc:model", "PYRALO");
    pugi::xml_node ids = item.append_child("dcc:identifications");
    // Adds one identification to the shared list. The value is written as given, so the serial
    // number is cleaned by the caller; version texts hold just digits and a point.
    const auto identification = [&](const std::string& value, const char* name) {
        pugi::xml_node id = ids.append_child("dcc:identification");
        W::plain(id, "dcc:issuer", "manufacturer");
        W::plain(id, "dcc:value", value);
        W::text(id, "dcc:name", QString::fromLatin1(name));
    };
    identification(xmlText(r.SerialNumber), "Serial number");
    if (r.HardwareVersion >= 0)
        identification(versionText(r.HardwareVersion), "Hardware version");
    if (r.FirmwareVersion >= 0)
        identification(versionText(r.FirmwareVersion), "Firmware version");

    pugi::xml_node laboratory = admin.append_child("dcc:calibrationLaboratory");
    // The accreditation code is left out when empty, while the name and e-mail below are written
    // even without a value.
    if (!lab.AccreditationCode.isEmpty())
        W::plain(laboratory, "dcc:calibrationLaboratoryCode", xmlText(lab.AccreditationCode));
    pugi::xml_node contact = laboratory.append_child("dcc:contact");
    W::text(contact, "dcc:name", lab.Name);
    W::plain(contact, "dcc:eMail", xmlText(lab.Email));
    W::location(contact, lab.Address, lab.CountryCode);

    pugi::xml_node person = admin.append_child("dcc:respPersons").append_child("dcc:respPerson");
    W::text(person.append_child("dcc:person"), "dcc:name", r.Operator);
    W::plain(person, "dcc:role", "Operator");

    // The schema demands a customer; without one in the settings it stays empty.
    pugi::xml_node customer = admin.append_child("dcc:customer");
    W::text(customer, "dcc:name", lab.Customer);
    W::plain(customer, "dcc:eMail", std::string());
    W::location(customer, lab.CustomerAddress, QString());
}

// Fixed text, with fourteen points from seven gains times two. At 64x the full scale is 1.2 V / 64
// = 18.75 mV. Nothing here reads the limits from the sequence, so a change to them there has to be
// repeated in this text.
void method(pugi::xml_node result) {
    pugi::xml_node used = result.append_child("dcc:usedMethods").append_child("dcc:usedMethod");
    used.append_attribute("refType") = "pyralo_twoCycleZeroFullScale";
    W::text(used, "dcc:name", QStringLiteral("Zero and full scale at every gain, in two cycles"));
    W::text(used, "dcc:description",
            QStringLiteral(
                "Two cycles of fourteen points: the zero (0 V) and the full scale (1.2 V divided "
                "by the gain) at each gain 1x, 2x, 4x, 8x, 16x, 32x and 64x. The first cycle "
                "reads the instrument with its factors as found; new offset and span factors "
                "are computed from it and stored; the second cycle reads it with the factors as "
                "left. A point is taken when the instrument's filtered reading is stable (at "
                "least 16 samples after the gain was set, its spread and change within the "
                "limits of the step) and the reference multimeter is stable (a window of 32 "
                "readings with a standard deviation below 1 uV or below 5 % of its mean)."));
}

// Lists the two devices used. The multimeter carries its serial number and its own calibration
// document, because its readings are the reference; the generator is only described.
void equipment(pugi::xml_node result, const TCalibrationResults& r) {
    pugi::xml_node list = result.append_child("dcc:measuringEquipments");
    pugi::xml_node meter = list.append_child("dcc:measuringEquipment");
    meter.append_attribute("refType") = "pyralo_referenceMultimeter";
    W::text(meter, "dcc:name", QStringLiteral("Reference multimeter"));
    W::text(meter, "dcc:description",
            QStringLiteral("Calibrated under the document: ") + r.Meter.CalibrationDocument);
    pugi::xml_node id =
        meter.append_child("dcc:identifications").append_child("dcc:identification");
    W::plain(id, "dcc:issuer", "manufacturer");
    W::plain(id, "dcc:value", xmlText(r.Meter.SerialNumber));
    W::text(id, "dcc:name", QStringLiteral("Serial number"));

    pugi::xml_node generator = list.append_child("dcc:measuringEquipment");
    generator.append_attribute("refType") = "pyralo_voltageGenerator";
    W::text(generator, "dcc:name", QStringLiteral("Voltage generator"));
    W::text(generator, "dcc:description",
            QStringLiteral("The calibration station's USB voltage source; its output is measured "
                           "by the reference multimeter at every point."));
}

// States fixed ranges and says openly that they were not measured, since the results hold no
// temperature or humidity.
void conditions(pugi::xml_node result) {
    pugi::xml_node list = result.append_child("dcc:influenceConditions");
    const auto notMeasured = [&](const char* refType, const QString& name, const QString& stated) {
        pugi::xml_node c = list.append_child("dcc:influenceCondition");
        c.append_attribute("refType") = refType;
        W::text(c, "dcc:name", name);
        W::text(c.append_child("dcc:data"), "dcc:text",
                QStringLiteral("Not measured during the calibration. The printed certificate "
                               "states the laboratory's range: ") +
                    stated);
    };
    notMeasured("basic_temperature", QStringLiteral("Ambient temperature"),
                QStringLiteral("23+/-5°C"));
    notMeasured("basic_humidityRelative", QStringLiteral("Relative humidity"),
                QStringLiteral("60+/-30%"));
}

QString gainText(int g) {
    return QString::fromStdString(gainName(TPGA(g)));
}

// Writes one cycle as a result with a list per gain, each holding a zero and a full-scale list.
// Each point has three quantities: the reference and the instrument's voltage in volts, and the
// instrument's raw counts.
void points(pugi::xml_node results, const char* refType, const QString& name,
            const TCalibrationSet& set) {
    pugi::xml_node result = results.append_child("dcc:result");
    result.append_attribute("refType") = refType;
    W::text(result, "dcc:name", name);
    pugi::xml_node data = result.append_child("dcc:data");
    for (int g = 0; g < int(PGACount); ++g) {
        pugi::xml_node gain = data.append_child("dcc:list");
        gain.append_attribute("refType") = "pyralo_gain";
        W::text(gain, "dcc:name", gainText(g));
        // Gives zero first, then full scale; the flag picks both the data and the labels, so they
        // cannot get out of step.
        for (const bool zero : {true, false}) {
            const TCalibrationPoint& p = zero ? set[g].ZeroScale : set[g].FullScale;
            pugi::xml_node point = gain.append_child("dcc:list");
            point.append_attribute("refType") = zero ? "pyralo_zeroScale" : "pyralo_fullScale";
            W::text(point, "dcc:name",
                    zero ? QStringLiteral("Zero") : QStringLiteral("Full scale"));
            W::quantity(point, "pyralo_referenceVoltage", QStringLiteral("Reference multimeter"),
                        volts(p.AgilentVoltage), "\\volt");
            W::quantity(point, "pyralo_indicatedVoltage", QStringLiteral("Instrument"),
                        volts(p.PyraloVoltage), "\\volt");
            // Counts are whole numbers without a dimension, hence the unit \one and no decimal
            // conversion.
            W::quantity(point, "pyralo_indicatedCounts", QStringLiteral("Instrument, counts"),
                        std::to_string(p.RawCounts), "\\one");
        }
    }
}

// Has the same layout per gain as points(), but with the offset and span in converter counts, so
// neither needs conversion to volts.
void factors(pugi::xml_node results, const char* refType, const QString& name,
             const TCalibrationSettings& settings) {
    pugi::xml_node result = results.append_child("dcc:result");
    result.append_attribute("refType") = refType;
    W::text(result, "dcc:name", name);
    pugi::xml_node data = result.append_child("dcc:data");
    for (int g = 0; g < int(PGACount); ++g) {
        pugi::xml_node gain = data.append_child("dcc:list");
        gain.append_attribute("refType") = "pyralo_gain";
        W::text(gain, "dcc:name", gainText(g));
        W::quantity(gain, "pyralo_offset", QStringLiteral("Offset (converter counts)"),
                    std::to_string(settings.Calibrations[g].Offset), "\\one");
        W::quantity(gain, "pyralo_span", QStringLiteral("Span (converter counts)"),
                    std::to_string(settings.Calibrations[g].Span), "\\one");
    }
}

void measurementResults(pugi::xml_node root, const TCalibrationResults& r) {
    pugi::xml_node result =
        root.append_child("dcc:measurementResults").append_child("dcc:measurementResult");
    W::text(result, "dcc:name", QStringLiteral("Calibration of the analog input"));
    method(result);
    equipment(result, r);
    conditions(result);
    pugi::xml_node results = result.append_child("dcc:results");
    // A new unit has no "as received" state worth reporting (as on the printed certificate).
    if (!r.NewFromFactory)
        points(results, "pyralo_asFound", QStringLiteral("As received"), r.AsFound);
    points(results, "pyralo_asLeft", QStringLiteral("After adjustment"), r.AsLeft);
    // With the same test above, a new unit gets two results, the points and factors after
    // adjustment, and any other unit gets four.
    if (!r.NewFromFactory)
        factors(results, "pyralo_factorsAsFound", QStringLiteral("Factors as received"),
                r.FactorsAsFound);
    factors(results, "pyralo_factorsAsLeft", QStringLiteral("Factors after adjustment"),
            r.FactorsAsLeft);
}

} // namespace

// Writes value times 10^powerOfTen as a plain decimal, without an exponent. The power is applied
// to the text, so no binary rounding creeps in. For 1234.5 and -6, to_chars gives "1.2345e+03",
// the digits are 12345 and the point position is 3 - 6 + 1 = -2, which gives "0.0012345".
std::string dccDecimal(double value, int powerOfTen) {
    if (!std::isfinite(value))
        throw ECertificateError(QStringLiteral("A reading is not a number"));
    // Negative zero compares equal as well, so it comes out as "0" and not as "-0.000000".
    if (value == 0)
        return "0";
    // Shortest digits that read back as the same double: d.ddde±x.
    char buffer[64];
    // to_chars ignores the locale, so the separator is a point everywhere. The longest double in
    // this form takes 24 characters, well within the buffer.
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (error != std::errc())
        throw ECertificateError(QStringLiteral("A reading cannot be written"));
    const std::string text(buffer, end);
    const std::size_t e = text.find('e');
    std::string digits;
    bool negative = false;
    // Collects the bare digits up to the exponent and keeps the sign aside, so that zeros can be
    // put in front of the digits later.
    for (std::size_t i = 0; i < e; ++i) {
        if (text[i] == '-')
            negative = true;
        else if (text[i] != '.')
            digits += text[i];
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    // The point stands after this many digits.
    const long point = std::stol(text.substr(e + 1)) + powerOfTen + 1;
    std::string out = negative ? "-" : "";
    const long n = long(digits.size());
    // Three places for the point, with a power of -6: before the digits (0.5 has position -6 and
    // gives "0.0000005"), at or after their end (2000000 has position 1 and gives "2"), or among
    // them (1234567 has position 1 and gives "1.234567").
    if (point <= 0)
        out += "0." + std::string(std::size_t(-point), '0') + digits;
    else if (point >= n)
        out += digits + std::string(std::size_t(point - n), '0');
    else
        out += digits.substr(0, std::size_t(point)) + "." + digits.substr(std::size_t(point));
    return out;
}

QByteArray certificateDcc(const TCalibrationResults& results, const TLaboratory& lab,
                          const QString& certificateName) {
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    // Must agree with the encoding passed to save() below.
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child("dcc:digitalCalibrationCertificate");
    // pugixml treats a name such as dcc:item as plain text; these attributes are what bind the
    // prefixes for a reader that knows namespaces.
    root.append_attribute("xmlns:dcc") = "https://ptb.de/dcc";
    root.append_attribute("xmlns:si") = "https://ptb.de/si";
    root.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
    root.append_attribute("xsi:schemaLocation") =
        "https://ptb.de/dcc https://ptb.de/dcc/v3.0.0/dcc.xsd";
    root.append_attribute("schemaVersion") = "3.0.0";
    administrativeData(root, results, lab, certificateName);
    measurementResults(root, results);
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
    const std::string bytes = out.str();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

void writeCertificateDcc(const QString& path, const TCalibrationResults& results,
                         const TLaboratory& lab, const QString& certificateName) {
    // The whole document is built before the file function is called, so a reading that cannot be
    // written throws without touching the path.
    writeCertificateFile(path, certificateDcc(results, lab, certificateName));
}

} // namespace pyralo
