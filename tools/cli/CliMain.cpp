/*
 * Takes one command line from its arguments to an exit status. A first stage parses it, runs the
 * commands that need no further checks and validates the rest, so usage errors appear before an
 * instrument is opened. Certificates then run on their own; the other commands pass the service
 * level check and go on either offline or over a link opened here. Results go to out and messages
 * to err, and out is flushed before a late error is written so that the two appear in order.
 */
#include "CliMain.h"

#include "CalibrateCommand.h"
#include "CertificateCommand.h"
#include "CliCommands.h"
#include "CliOptions.h"
#include "dmComms.h"
#include "FirmwareCommands.h"
#include "LinkCommands.h"
#include "OpenLink.h"
#include "RecordsCommands.h"
#include "ServiceGate.h"
#include "StationCommands.h"
#include "StationRecorder.h"
#include "StatsCommand.h"
#include "TotalsCommand.h"
#include "Version.h"

#include <QTextStream>

using namespace pyralo;

int cli::RunCli(const QStringList& arguments, const TGlobalData& service) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    // A record that cannot be written is a warning; the command goes on.
    SetRecordsNotice([&err](const QString& message) { err << "warning: " << message << Qt::endl; });
    // The notice handler holds a reference to the local err. This guard is declared after err and
    // so is destroyed before it, which removes the handler on every way out, exceptions that are
    // caught further up included.
    struct TNoticeReset {
        ~TNoticeReset() { SetRecordsNotice({}); }
    } noticeReset;
    cli::TCliOptions options;
    try {
        options = cli::ParseCliOptions(arguments);
        // Help and version may come without a command word, so both must be answered before the
        // tests below look at the command. With both given, help wins.
        if (options.Help) {
            out << cli::USAGE;
            return 0;
        }
        if (options.Version) {
            out << "pyralo2-cli " << TVersionResource().VersionInfo().FileVersion() << '\n';
            return 0;
        }
        // What pyralo2-cli-link serves, the same way.
        if (cli::IsLinkCommand(options))
            return cli::RunLinkCommandLine(options, service, out, err);
        // The meter and the generator need no instrument.
        if (cli::IsStationCommand(options))
            return cli::RunStationCommand(options, out, err);
        // Totals are read from a saved download alone.
        if (cli::IsTotalsCommand(options))
            return cli::RunTotalsCommand(options, out, err);
        // So are the statistics between two times.
        if (cli::IsStatsCommand(options))
            return cli::RunStatsCommand(options, out, err);
        if (cli::IsRecordsCommand(options)) {
            cli::ValidateRecordsCommand(options);
            return cli::RunRecordsCommand(options, service, out, err);
        }
        // Only validation happens here: a malformed command must end in the handler below with
        // status 2, while failures of the run itself give 1.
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
            return cli::RunCertificateCommand(options, cli::LaboratoryOf(service), out, err);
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
        // Firmware commands receive a function that opens the link rather than an open link, so
        // RunFirmwareCommand decides if and when the instrument is opened. An exception from the
        // opening can still reach the handlers below.
        if (cli::IsFirmwareCommand(options)) {
            const int status = cli::RunFirmwareCommand(
                options, [&](TCommsData& link) { cli::OpenLink(link, options); }, out, err);
            out.flush();
            return status;
        }
        TCommsData link;
        cli::OpenLink(link, options);
        if (cli::IsCalibrateCommand(options)) {
            const int status =
                cli::RunCalibrateCommand(link, options, cli::LaboratoryOf(service), out, err);
            out.flush();
            return status;
        }
        cli::RunCliCommand(link, options, out, err);
        out.flush();
        // RunCliCommand returns no status: coming back without an exception is what counts as
        // success.
        return 0;
    } catch (const cli::EUsageError& e) {
        err << "pyralo2-cli: " << e.what() << '\n' << cli::USAGE;
        return 2;
    } catch (const EConnectionException& e) {
        // This handler and the next only print their message and fall through to the final return
        // of 1.
        err << e.Message() << '\n';
    } catch (const std::exception& e) {
        err << e.what() << '\n';
    }
    return 1;
}
