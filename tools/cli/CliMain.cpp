#include "CliMain.h"

#include "AdministratorFile.h"
#include "AppPaths.h"
#include "CalibrateCommand.h"
#include "CertificateCommand.h"
#include "CliCommands.h"
#include "CliOptions.h"
#include "dmComms.h"
#include "ExtraCables.h"
#include "FirmwareCommands.h"
#include "ServiceGate.h"
#include "StationCommands.h"
#include "Version.h"

#include <QTextStream>

using namespace pyralo;

namespace {

// The instrument's port: the one named, else the instrument's cable.
void OpenLink(TCommsData& link, const cli::TCliOptions& options) {
    const TAdministratorFile adminFile = ReadAdministratorFile(
        SystemConfigPath() + QLatin1Char('/') + QLatin1String(SettingsFileName));
    WarnIfRefused(adminFile, QStringLiteral("the guard values are the defaults"));
    link.Secrets = adminFile.State == TAdministratorFile::asTrusted
                       ? ParseLinkSecrets(adminFile.Content)
                       : TLinkSecrets{};
    if (options.Port.isEmpty()) {
        link.UseSerialDeviceEnumerator(
            cli::SystemWithExtraCables(qEnvironmentVariable("PYRALO_EXTRA_CABLES")));
        link.FindCable();
        if (link.PortName().isEmpty())
            throw EConnectionException(
                QStringLiteral("No PYRALO cable found (USB 0403:6015); name a port with --port."));
    } else {
        link.SetPortName(options.Port);
    }
    link.Connect();
    if (!link.Connected())
        throw EConnectionException(QStringLiteral("No serial port at %1.").arg(link.PortName()));
}

} // namespace

int cli::RunCli(const QStringList& arguments, const TGlobalData& service) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    cli::TCliOptions options;
    try {
        options = cli::ParseCliOptions(arguments);
        if (options.Help) {
            out << cli::USAGE;
            return 0;
        }
        if (options.Version) {
            out << "pyralo2-cli " << TVersionResource().VersionInfo().FileVersion() << '\n';
            return 0;
        }
        // The meter and the generator need no instrument.
        if (cli::IsStationCommand(options))
            return cli::RunStationCommand(options, out, err);
        if (cli::IsCertificateCommand(options))
            cli::ValidateCertificateCommand(options);
        else if (cli::IsCalibrateCommand(options))
            cli::ValidateCalibrateCommand(options);
        else
            cli::ValidateCliCommand(options);
    } catch (const cli::EUsageError& e) {
        err << "pyralo2-cli: " << e.what() << '\n' << cli::USAGE;
        return 2;
    }
    // A certificate is made from a results file alone: no instrument, nothing stored.
    if (cli::IsCertificateCommand(options)) {
        try {
            return cli::RunCertificateCommand(options, out, err);
        } catch (const std::exception& e) {
            out.flush();
            err << e.what() << '\n';
            return 1;
        }
    }
    // Refused before the instrument is opened: nothing is sent to it.
    if (const QString refusal = cli::ServiceLevelRefusal(options, service); !refusal.isEmpty()) {
        err << refusal << '\n';
        return 1;
    }
    if (!cli::CommandNeedsInstrument(options)) {
        try {
            cli::RunOfflineCommand(options, service, out, err);
            out.flush();
            return 0;
        } catch (const std::exception& e) {
            out.flush();
            err << e.what() << '\n';
            return 1;
        }
    }
    try {
        if (cli::IsFirmwareCommand(options)) {
            const int status = cli::RunFirmwareCommand(
                options, [&](TCommsData& link) { OpenLink(link, options); }, out, err);
            out.flush();
            return status;
        }
        TCommsData link;
        OpenLink(link, options);
        if (cli::IsCalibrateCommand(options)) {
            const int status = cli::RunCalibrateCommand(link, options, out, err);
            out.flush();
            return status;
        }
        cli::RunCliCommand(link, options, out, err);
        out.flush();
        return 0;
    } catch (const cli::EUsageError& e) {
        err << "pyralo2-cli: " << e.what() << '\n' << cli::USAGE;
        return 2;
    } catch (const EConnectionException& e) {
        err << e.Message() << '\n';
    } catch (const std::exception& e) {
        err << e.what() << '\n';
    }
    return 1;
}
