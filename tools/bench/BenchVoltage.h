// The one bench: the generator simulator publishes the voltage at its output,
// and the meter simulator and the instrument simulator read it as their input.
// Between processes it is a small text file (one number, '.' decimal); in one
// process the same object is shared.
#pragma once

#include <QString>

#include <atomic>
#include <optional>

namespace pyralo {

class TBenchVoltage {
public:
    // Without a file the voltage stays in this object only.
    explicit TBenchVoltage(QString file = QString()) : FFile(std::move(file)) {}

    void Set(double volts);
    // The file's value when there is a readable one, else the last Set.
    double Get() const;
    const QString& File() const { return FFile; }

private:
    QString FFile;
    std::atomic<double> FVolts{0.0};
};

// Reads a bench file; nullopt when missing or not a number.
std::optional<double> ReadBenchFile(const QString& file);
// Replaces the bench file atomically, so a reader never sees half a number.
void WriteBenchFile(const QString& file, double volts);

} // namespace pyralo
