/*
 * Passes one voltage between writer and reader through an optional text file, with the last value
 * set in this object as the fallback.
 */
#include "BenchVoltage.h"

#include <QFile>
#include <QSaveFile>

namespace pyralo {

void TBenchVoltage::Set(double volts) {
    FVolts = volts;
    if (!FFile.isEmpty())
        WriteBenchFile(FFile, volts);
}

double TBenchVoltage::Get() const {
    if (!FFile.isEmpty())
        if (const auto volts = ReadBenchFile(FFile))
            return *volts;
    return FVolts;
}

std::optional<double> ReadBenchFile(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    // The conversion ignores the user's locale; an empty file leaves ok false and so gives
    // nullopt.
    const double volts = QString::fromLatin1(f.read(64)).trimmed().toDouble(&ok);
    return ok ? std::optional<double>(volts) : std::nullopt;
}

void WriteBenchFile(const QString& file, double volts) {
    // Until commit() the earlier file stays readable.
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(QByteArray::number(volts, 'g', 12) + '\n');
    f.commit();
}

} // namespace pyralo
