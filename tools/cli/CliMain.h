// The whole of pyralo2-cli behind its main(): parses the command line, checks
// the service level, opens the instrument when the command needs it, and runs
// the command. Exit status: 0 success, 1 the operation failed, 2 usage error.
#pragma once

#include <QStringList>

namespace pyralo {
class TGlobalData;
}

namespace pyralo::cli {

// service: where the settings and the administrator's service level are read;
// the program passes the fixed, root-owned files.
int RunCli(const QStringList& arguments, const TGlobalData& service);

} // namespace pyralo::cli
