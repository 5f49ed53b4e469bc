// The list of configured reference multimeters, "Agilent.ini" in the system
// settings folder:
//   [AGILENT]
//   meters=MY12345,MY67890
//   [MY12345]
//   dnsname=meter1.lab
//   calcertificate=CAL-2024-017
//   port=5024          (optional)
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace pyralo {

struct TAgilent {
    QString Hostname;
    QString SerialNumber;
    QString CalibrationDocument;
    quint16 Port = 5024;
};

struct TAgilentList {
    QString FileName;
    bool FileFound = false;
    QList<TAgilent> Meters;
    // " not found." message for a missing file, otherwise empty.
    QString Problem() const;
};

inline constexpr char AgilentFileName[] = "Agilent.ini";

// Reads folder + "/Agilent.ini". The folder comes from the caller (the program
// passes the administrator's folder), never from the environment.
TAgilentList ReadAgilentList(const QString& folder);
// The same layout from any file (the command-line client's --meters).
TAgilentList ReadAgilentFile(const QString& fileName);

// Splits the "meters" value: items separated by commas, or by blanks outside
// double quotes; a quoted item may hold separators.
QStringList SplitMeterList(const QString& value);

// "host", "host:port" or "[v6addr]:port"; throws std::invalid_argument.
TAgilent ParseMeterAddress(const QString& text);

// The selector's line: host name, " (", serial number, ")".
QString AgilentSelectorLine(const TAgilent& meter);

} // namespace pyralo
