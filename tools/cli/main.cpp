// pyralo2-cli: the instrument link for scripts and acceptance tests.
// Exit status: 0 success, 1 the operation failed, 2 usage error.
#include "CliMain.h"
#include "dmGlobalData.h"

#include <QCoreApplication>

#include <csignal>

int main(int argc, char** argv) {
    // Past a file-size limit a write should fail and the export say so, not end the
    // program with a core dump and a half-written file.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    // The service level comes from the administrator's file only (root's, in /etc/pyralo).
    return pyralo::cli::RunCli(app.arguments().mid(1), pyralo::TGlobalData());
}
