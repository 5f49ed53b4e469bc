// Build-time tool: writes the manual pages PYRALO2.1 and pyralo2-cli.1 and the
// bash completion of pyralo2-cli from the texts the programs print for --help,
// so the page, the completion and --help cannot disagree. Not installed.
//   pyralo-usage-docs OUTDIR VERSION DATE DATADIR DOCDIR RULESDIR
#include "BashCompletion.h"
#include "CliOptions.h"
#include "ManPage.h"
#include "ProgramOptions.h"
#include "UsageText.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

namespace {

void write(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr,
                     "usage: pyralo-usage-docs OUTDIR VERSION DATE DATADIR DOCDIR RULESDIR\n");
        return 2;
    }
    using namespace pyralo::usage;
    try {
        const std::string folder = argv[1];
        const TManPageInfo info{argv[2], argv[3], argv[4], argv[5], argv[6]};
        const TUsageText usage = ParseUsageText(pyralo::cli::USAGE);
        write(folder + "/pyralo2-cli.1", CliManPage(usage, info));
        write(folder + "/PYRALO2.1",
              ProgramManPage(pyralo::ProgramOptions, pyralo::ProgramDescription, info));
        write(folder + "/pyralo2-cli", BashCompletion(CompletionTable(usage), "pyralo2-cli"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pyralo-usage-docs: %s\n", e.what());
        return 1;
    }
    return 0;
}
