/*
 * Maps a command line to the guarded service action it performs, if there is one, and words the
 * refusal when the granted level is too low. ServiceLevelRefusal asks GuardedAction first, so the
 * level is looked up only for a guarded command, and then compares the two.
 */
#include "ServiceGate.h"

#include "dmGlobalData.h"

namespace pyralo::cli {

std::optional<TServiceAction> GuardedAction(const TCliOptions& o) {
    const QString& name = o.Command.value(0);
    const QString& what = o.Command.value(1);
    if (name == QLatin1String("calibrate"))
        return TServiceAction::Calibration;
    // The CALIBRATION page's "default corrections" and "store corrections".
    if (name == QLatin1String("calibration") &&
        (what == QLatin1String("store") || what == QLatin1String("defaults")))
        return TServiceAction::Calibration;
    return std::nullopt;
}

QString ServiceLevelRefusal(const TCliOptions& o, const TGlobalData& service) {
    const std::optional<TServiceAction> action = GuardedAction(o);
    if (!action)
        return {};
    const TGlobalData::TServiceLevelOrigin granted = service.ServiceLevelWithOrigin();
    if (ServiceLevelAllows(granted.Level, *action))
        return {};
    const TServicelevel needed = RequiredServiceLevel(*action);
    // "calibrate" is guarded on its first word alone, so its arguments stay out of the message.
    // "calibration" is guarded only together with "store" or "defaults", so both words are quoted.
    const QString command =
        o.Command.mid(0, o.Command.value(0) == QLatin1String("calibrate") ? 1 : 2).join(' ');
    return QStringLiteral(
               "'%1' needs the %2 service level; this PC has the %3 level (%4). An administrator "
               "sets the level in %5, section [%6]: %7=%8.")
        .arg(command, ServiceLevelName(needed), ServiceLevelName(granted.Level), granted.Source,
             service.ServiceFileName(), QLatin1String(TGlobalData::ServiceSection),
             QLatin1String(TGlobalData::ServiceLevelKey), QString::number(needed));
}

} // namespace pyralo::cli
