/*
 * Opens the folder, then the file inside it, and judges both through their open descriptors before
 * reading any content. Each failed step returns at once with a reason, while a folder or file that
 * does not exist gives Missing. Content is handed out only at the very end, after owner, mode,
 * type and size have passed.
 */
#include "AdministratorFileCheck.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pyralo {

namespace {

// Closes its descriptor on every return path. Copying is deleted because two owners would close
// the same number twice.
class TFd {
public:
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int get() const { return FFd; }

private:
    int FFd;
};

// Empty when the node may be trusted, else the reason it may not.
std::string checkOwnerAndMode(const struct stat& node, const std::string& name,
                              uid_t trustedOwner) {
    // The owner is tested first, so a node failing both tests is reported for its owner.
    if (node.st_uid != trustedOwner)
        return name + " is owned by user " + std::to_string(node.st_uid) + ", not by " +
               (trustedOwner == 0 ? std::string("root") : std::to_string(trustedOwner));
    // Either write bit is enough to refuse: mode 0664 fails on the group bit, 0644 passes.
    if (node.st_mode & (S_IWGRP | S_IWOTH))
        return name + " is writable by group or others";
    return {};
}

TAdministratorFileCheck refused(std::string reason) {
    return {TAdministratorFileCheck::Refused, std::move(reason), {}};
}

// Takes the error number by value, so building the message cannot change it.
std::string systemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

} // namespace

TAdministratorFileCheck CheckAdministratorFile(const std::string& folder,
                                               const std::string& fileName, const std::string& path,
                                               uid_t trustedOwner) {
    // The folder is opened first and the file inside it by name, so both checks
    // apply to the very nodes the content is read from.
    const TFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Only ENOENT means missing; a folder that exists but cannot be opened is refused.
    if (dir.get() < 0)
        return errno == ENOENT ? TAdministratorFileCheck{} : refused(systemError(folder, errno));
    struct stat dirStat {};
    if (::fstat(dir.get(), &dirStat) != 0)
        return refused(systemError(folder, errno));
    if (std::string why = checkOwnerAndMode(dirStat, "the folder " + folder, trustedOwner);
        !why.empty())
        return refused(std::move(why));

    // O_NOFOLLOW makes a symbolic link fail with ELOOP. O_NONBLOCK keeps a FIFO without a writer
    // from hanging the open, so the regular-file test below can refuse it.
    const TFd fd(::openat(dir.get(), fileName.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return {};
        if (errno == ELOOP)
            return refused(path + " is a symbolic link");
        return refused(systemError(path, errno));
    }
    struct stat fileStat {};
    if (::fstat(fd.get(), &fileStat) != 0)
        return refused(systemError(path, errno));
    if (!S_ISREG(fileStat.st_mode))
        return refused(path + " is not a regular file");
    if (std::string why = checkOwnerAndMode(fileStat, path, trustedOwner); !why.empty())
        return refused(std::move(why));
    // A file of exactly 1048576 bytes still passes.
    if (fileStat.st_size > MaxAdministratorFileBytes)
        return refused(path + " is larger than " + std::to_string(MaxAdministratorFileBytes) +
                       " bytes");

    std::string content(static_cast<size_t>(fileStat.st_size), '\0');
    size_t done = 0;
    // A read may return fewer bytes than asked or be interrupted, so it repeats until the size
    // seen by fstat is reached. Bytes appended since then are not read.
    while (done < content.size()) {
        const ssize_t got = ::read(fd.get(), content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refused(systemError(path, errno));
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    // Drops the unfilled zero bytes when the file shrank during reading.
    content.resize(done);
    return {TAdministratorFileCheck::Trusted, {}, std::move(content)};
}

} // namespace pyralo
