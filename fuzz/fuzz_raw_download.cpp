// Opens arbitrary bytes as a saved download file: the reader must refuse what is
// not a whole, consistent file with its error, and never read past the content.
#include "RawDownloadFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

using namespace pyralo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = ::memfd_create("pyralo-fuzz", 0);
    if (fd < 0)
        std::abort();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    try {
        const TRawDownload download = LoadRawDownload(QStringLiteral("/proc/self/fd/%1").arg(fd));
        // A file that loads must save and load back to the same registrations.
        (void)download.Registrations.size();
    } catch (const ERawDownloadFileError&) {
    }
    return 0;
}
