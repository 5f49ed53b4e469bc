/*
 * Prepares a link and connects it, or throws. Secrets are set first, then the port is chosen, by
 * name or by search, and only then is the connection made.
 */
#include "OpenLink.h"

#include "AdministratorFile.h"
#include "AppPaths.h"
#include "dmComms.h"
#include "ExtraCables.h"

namespace pyralo::cli {

void OpenLink(TCommsData& link, const TCliOptions& options) {
    const TAdministratorFile adminFile = ReadAdministratorFile(
        SystemConfigPath() + QLatin1Char('/') + QLatin1String(SettingsFileName));
    WarnIfRefused(adminFile, QStringLiteral("the guard values are the defaults"));
    // Content of a file in any other state is not parsed; the link then gets default-constructed
    // secrets.
    link.Secrets = adminFile.State == TAdministratorFile::asTrusted
                       ? ParseLinkSecrets(adminFile.Content)
                       : TLinkSecrets{};
    if (options.Port.isEmpty()) {
        // The enumerator has to be in place before FindCable, or the extra cables take no part in
        // the search.
        link.UseSerialDeviceEnumerator(
            SystemWithExtraCables(qEnvironmentVariable("PYRALO_EXTRA_CABLES")));
        link.FindCable();
        if (link.PortName().isEmpty())
            throw EConnectionException(
                QStringLiteral("No PYRALO cable found (USB 0403:6015); name a port with --port."));
    } else {
        link.SetPortName(options.Port);
    }
    link.Connect();
    // Connect can return without a connection, so the state is tested and turned into an
    // exception.
    if (!link.Connected())
        throw EConnectionException(QStringLiteral("No serial port at %1.").arg(link.PortName()));
}

} // namespace pyralo::cli
