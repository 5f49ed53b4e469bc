/*
 * Wraps a POSIX file descriptor so that bytes are written completely or an exception is thrown.
 * Appending advances a running position, while patching goes back to an earlier offset without
 * disturbing it. Call close() to learn of late errors; the destructor merely releases the
 * descriptor.
 */
#include "FileOutput.h"

#include "XlsxError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pyralo {

std::string DescribeError(int error) {
    // strerror follows the locale; users and tests expect the same words everywhere.
    const char* text = strerrordesc_np(error);
    return text ? text : "error " + std::to_string(error);
}

TFileOutput::TFileOutput(const std::string& path, std::string shownName)
    : FShownName(std::move(shownName)) {
    // Mode 0600 lets only the owner read or write a newly created file.
    FFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (FFd < 0)
        fail(errno);
}

TFileOutput::~TFileOutput() {
    if (FFd >= 0)
        ::close(FFd);
}

void TFileOutput::fail(int error) const {
    throw EXlsxError("Cannot write \"" + FShownName + "\": " + DescribeError(error));
}

void TFileOutput::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(FFd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 sets no errno, so it is reported as EIO instead of looping forever.
        if (n <= 0)
            fail(n < 0 ? errno : EIO);
        // A write may be partial: if 6 of 10 bytes went out, the loop continues with the other 4.
        bytes.remove_prefix(size_t(n));
        FPosition += uint64_t(n);
    }
}

void TFileOutput::patch(uint64_t offset, std::string_view bytes) {
    while (!bytes.empty()) {
        // pwrite leaves the file offset alone, so later write() calls continue at the end and
        // FPosition stays right.
        const ssize_t n = ::pwrite(FFd, bytes.data(), bytes.size(), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : EIO);
        bytes.remove_prefix(size_t(n));
        offset += uint64_t(n);
    }
}

void TFileOutput::close() {
    const int fd = FFd;
    // Cleared first, so the destructor cannot close the descriptor a second time when an error is
    // thrown.
    FFd = -1;
    if (::fsync(fd) != 0) {
        // Saved because the close below may overwrite errno.
        const int error = errno;
        ::close(fd);
        fail(error);
    }
    if (::close(fd) != 0)
        fail(errno);
}

} // namespace pyralo
