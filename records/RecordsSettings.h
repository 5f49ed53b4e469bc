// What the administrator sets for the station records, in the [Records]
// section of /etc/pyralo/PYRALO.ini (read only when root owns it, as the
// service level):
//   [Records]
//   Database=service=pyralo_records      a libpq connection string or service name;
//                                        no password here: ~/.pgpass, the service
//                                        file or peer authentication supply it
//   CalibrationIntervalMonths=12         calibration interval (default 12)
#pragma once

#include <QString>

#include <sys/types.h>

namespace pyralo {

inline constexpr int DefaultCalibrationIntervalMonths = 12;

struct TRecordsSettings {
    QString Database; // empty: local records only
    int CalibrationIntervalMonths = DefaultCalibrationIntervalMonths;
    QString Problem; // why the file or a value was not used; empty when fine
};

TRecordsSettings ReadRecordsSettings(const QString& administratorFile, uid_t trustedOwner = 0);

// A connection string with any password= value blanked, for messages and logs.
QString ConnectionTextForLog(const QString& database);
// True when the text names a password; such a setting is refused.
bool NamesPassword(const QString& database);

} // namespace pyralo
