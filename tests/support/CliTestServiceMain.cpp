// pyralo2-cli for the tests, never installed: the same program, but the service
// level comes from the file named by PYRALO_TEST_SERVICE_FILE, trusted when the
// user running the tests owns it and its folder (the shipped program reads only
// root's file in /etc/pyralo, and takes no name for it).
#include "AppPaths.h"
#include "CliMain.h"
#include "dmGlobalData.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    const QString serviceFile = qEnvironmentVariable("PYRALO_TEST_SERVICE_FILE");
    if (serviceFile.isEmpty()) {
        std::fputs("pyralo2-cli-test-service: PYRALO_TEST_SERVICE_FILE is not set\n", stderr);
        return 2;
    }
    const pyralo::TGlobalData service(pyralo::AppFilesPath() + QLatin1Char('/') +
                                          QLatin1String(pyralo::SettingsFileName),
                                      serviceFile, ::geteuid());
    return pyralo::cli::RunCli(app.arguments().mid(1), service);
}
