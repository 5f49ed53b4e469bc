// Command line of pyralo-sim.
#pragma once

#include "SimFaults.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace pyralo {

// Carries the message as UTF-8 in what().
class EOptionError : public std::runtime_error {
public:
    explicit EOptionError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The initial values are what a run without options gets; the parser touches only the fields whose
// options appear.
struct TSimOptions {
    QString StateFile;
    QString SaveStateFile;
    QString LinkPath;
    QString SecretsFile;
    bool ExitOnStdinEof = false;
    double CalibrationRateHz = 10.0;
    // Empty means the option was not given, which differs from a given 0 V.
    std::optional<double> InputVolts;
    QString BenchFile;
    bool Paced = false;
    bool Log = false;
    TSimFaults Faults;
    bool HelpRequested = false;
};

// arguments include the program name first. Throws EOptionError.
TSimOptions parseSimOptions(const QStringList& arguments);
QString simUsage();

} // namespace pyralo
