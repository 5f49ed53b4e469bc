/*
 * Writes new content beside the target under a hidden temporary name and moves it over the target
 * as the last step. WriteFileAtomically runs the sequence: TTemporaryFile creates the file and
 * sets its mode, the caller's function fills it through a stream, syncToDisk forces it to disk,
 * and rename swaps it in. Until release is called, the TTemporaryFile destructor deletes the file,
 * so an exception between those steps discards the unfinished copy.
 */
#include "AtomicFile.h"

#include "XlsError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pyralo {

namespace {

namespace fs = std::filesystem;

std::string describe(const fs::path& path, const std::string& what, int error) {
    return "Cannot write \"" + path.string() + "\": " + what + " (" + std::strerror(error) + ").";
}

// mkstemp creates 0600; the result should get the mode a plain new file would get, or
// keep the mode of the file it replaces.
mode_t modeForTarget(const fs::path& target) {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0)
        return existing.st_mode & 07777;
    // The mask can only be read by setting it, so it is changed and put straight back. A mask of
    // 022 gives 0666 & ~022 = 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

class TTemporaryFile {
public:
    explicit TTemporaryFile(const fs::path& target) {
        // The temporary file shares the target's folder because rename cannot cross file systems.
        // A bare file name has no parent path, hence the ".".
        const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            throw EXlsError(describe(target, "cannot create a file in its folder", errno));
        // mkstemp has replaced the X's in place, so the pattern now holds the real name.
        FPath = pattern;
        const mode_t mode = modeForTarget(target);
        const bool modeSet = ::fchmod(fd, mode) == 0;
        // Saved at once because close may overwrite errno.
        const int chmodError = errno;
        ::close(fd);
        if (!modeSet)
            throw EXlsError(describe(target, "cannot set the file permissions", chmodError));
    }
    ~TTemporaryFile() {
        if (!FPath.empty())
            ::unlink(FPath.c_str());
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    const fs::path& path() const { return FPath; }
    void release() { FPath.clear(); }

private:
    fs::path FPath;
};

void syncToDisk(const fs::path& path, const fs::path& target) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw EXlsError(describe(target, "cannot flush it to disk", error));
    }
    ::close(fd);
}

} // namespace

void WriteFileAtomically(const fs::path& target,
                         const std::function<void(std::ostream&)>& writeContent) {
    TTemporaryFile temporary(target);
    {
        std::ofstream out(temporary.path(), std::ios::binary | std::ios::trunc);
        if (!out)
            throw EXlsError(describe(target, "cannot open the temporary file", errno));
        // Streams need not set errno on failure. Clearing it keeps a stale code out of the
        // message, and EIO stands in when none was set.
        errno = 0;
        writeContent(out);
        out.flush();
        if (!out)
            throw EXlsError(describe(target, "writing failed", errno ? errno : EIO));
        // Closed explicitly because the stream's destructor would swallow an error from the last
        // write.
        out.close();
        if (!out)
            throw EXlsError(describe(target, "closing failed", errno ? errno : EIO));
    }
    // This must come before the rename, or a crash could leave the target's name on data that
    // never reached the disk.
    syncToDisk(temporary.path(), target);
    if (::rename(temporary.path().c_str(), target.c_str()) != 0)
        throw EXlsError(describe(target, "cannot replace it", errno));
    temporary.release();
}

} // namespace pyralo
