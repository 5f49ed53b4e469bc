// pyralo2-cli: the instrument link for scripts and acceptance tests.
// Exit status: 0 success, 1 the operation failed, 2 usage error.
#include "CliCommands.h"
#include "CliOptions.h"
#include "dmComms.h"

#include <QCoreApplication>

#include <cstdio>

using namespace pyralo;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    cli::TCliOptions options;
    try {
        options = cli::ParseCliOptions(app.arguments().mid(1));
        cli::ValidateCliCommand(options);
        if (options.Port.isEmpty())
            throw cli::EUsageError("--port is required");
    } catch (const cli::EUsageError& e) {
        err << "pyralo2-cli: " << e.what() << '\n' << cli::USAGE;
        return 2;
    }
    try {
        TCommsData link;
        link.SetPortName(options.Port);
        link.Connect();
        if (!link.Connected())
            throw EConnectionException(QStringLiteral("No serial port at %1.").arg(options.Port));
        cli::RunCliCommand(link, options, out);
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
