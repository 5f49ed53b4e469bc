// pyralo2-cli-link: the commands that only talk to the instrument (identity,
// clock, calibration), started by pyralo2-cli for them. Scripts poll
// instruments with these in loops, so this program links only Qt Core, the
// serial port and the instrument library: no widgets, no printing, no
// certificate, and it starts in a fraction of the full program's time. It
// answers exactly as pyralo2-cli-full does (the same functions) and, like it,
// takes the service level from the administrator's file only.
#include "CliOptions.h"
#include "dmGlobalData.h"
#include "LinkCommands.h"
#include "StationRecorder.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>

using namespace pyralo;

int main(int argc, char** argv) {
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // identity and clock set now add an event; a failure to keep it is said once.
    SetRecordsNotice([&err](const QString& message) { err << "warning: " << message << Qt::endl; });
    cli::TCliOptions options;
    try {
        options = cli::ParseCliOptions(app.arguments().mid(1));
    } catch (const cli::EUsageError& e) {
        err << "pyralo2-cli: " << e.what() << '\n' << cli::USAGE;
        return 2;
    }
    // The entry program starts this one only for the link commands; any other
    // command line is the full program's, and is refused here as unknown.
    return cli::RunLinkCommandLine(options, TGlobalData(), out, err);
}
