// The certificate's name and where it is saved. The name is made of the
// instrument's own texts, which we do not control: they are made safe so the
// file always lands in the chosen folder under a plain name.
#pragma once

#include "QvTypes.h"

#include <QString>

namespace pyralo {

// First two characters of the device name, "-", the serial number, "-" and the
// date as yyyyMMdd (e.g. "ZU-0123456789-20240305"). Path separators, control
// characters, characters Windows refuses in names (<>:"|?*), leading dots and
// runs of dots in the instrument texts become '_'. A device name shorter than
// two characters is padded with '_', so the name keeps its shape.
QString certificateName(const QString& deviceName, const QString& serialNumber,
                        const TClockDate& date);

// folder + "/" + name + suffix (e.g. ".xlsx"). An empty folder means the
// current folder. Throws ECertificateError when the result would not lie
// directly in that folder.
QString certificatePath(const QString& folder, const QString& name, const QString& suffix);

} // namespace pyralo
