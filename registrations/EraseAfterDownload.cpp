/*
 * Takes a finished download through a chain of checks and erases the instrument's memory only at
 * its end. What the download left in memory is looked at first, then the file is synced and read
 * back, and only then is the instrument asked anything. A failing check ends the chain with a
 * Refused result that holds its reason. The sync reports trouble by throwing, while the read-back
 * and the fill check return a reason that is empty when all is well. Link errors are caught call
 * by call, because their meaning changes once the erase has been requested.
 */
#include "EraseAfterDownload.h"

#include "ConnectionException.h"
#include "FileParser.h"
#include "RawDownloadFile.h"
#include "dmComms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pyralo {

namespace {

QString native(const QString& File) {
    return QDir::toNativeSeparators(File);
}

// Reads errno, so it has to run before another system call can overwrite it.
QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A read-only descriptor is enough to sync by. O_DIRECTORY in Flags has two effects: the open
// fails if the path is no folder, and the cache step below is passed over.
void syncPath(const QString& Path, int Flags, const QString& What) {
    const int fd = ::open(QFile::encodeName(Path).constData(), Flags | O_CLOEXEC);
    if (fd < 0)
        throw ERawDownloadFileError(QStringLiteral("Cannot open %1 %2 to sync it: %3")
                                        .arg(What, native(Path), systemError()));
    const bool synced = ::fsync(fd) == 0;
    // Fixed here because posix_fadvise and close may set errno themselves.
    const QString why = synced ? QString() : systemError();
    // What was written is on the disk now: dropping it from the cache makes the
    // read-back come from the disk itself (best effort: some file systems ignore it).
    if (synced && !(Flags & O_DIRECTORY))
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    // Thrown only after close, so a failed sync does not leave the descriptor open.
    if (!synced)
        throw ERawDownloadFileError(
            QStringLiteral("Cannot sync %1 %2 to the disk: %3").arg(What, native(Path), why));
}

// Why lands in the middle of a sentence and gets its full stop here, so callers pass a clause
// without a closing mark.
TEraseResult refused(const QString& Why) {
    return {TEraseOutcome::Refused,
            QStringLiteral("The PYRALO's memory was not erased: %1.").arg(Why),
            {}};
}

// Compared position by position: the same registrations in another order count as different. The
// size test comes first because the loop indexes B by A's length.
bool sameRegistrations(const TRegistrations& A, const TRegistrations& B) {
    if (A.size() != B.size())
        return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (!(A[i].Header == B[i].Header) || A[i].Samples != B[i].Samples)
            return false;
    return true;
}

// Whether the instrument holds more than the readout read; the reason, or empty.
QString grownSince(TCommsData& Link, uint32_t ReadoutBytes) {
    const uint32_t now = Link.GetFilledBytes();
    // Only an equal count passes; a lower one gives a reason just as a higher one does. With 4096
    // bytes at the start of the readout and 4160 now, the text names both.
    if (now == ReadoutBytes)
        return {};
    return QStringLiteral(
               "it holds %1 bytes now against %2 when the download began (a registration may "
               "be running); download again to keep what it recorded since")
        .arg(now)
        .arg(ReadoutBytes);
}

} // namespace

QString TEraseResult::RecordText() const {
    switch (Outcome) {
    case TEraseOutcome::Erased:
        return QStringLiteral("erased");
    case TEraseOutcome::Declined:
        return QStringLiteral("declined");
    case TEraseOutcome::Refused:
        return QStringLiteral("refused: ") + Text;
    case TEraseOutcome::Failed:
        return QStringLiteral("failed: ") + Text;
    }
    // Reached only by a value outside the enumerators.
    return {};
}

QString EraseQuestion(const QString& File, size_t Registrations) {
    // The path is filled in last, so a file name that contains something like %1 is not taken for
    // a placeholder.
    return QStringLiteral(
               "The download (%1 registrations) is saved in\n%2\nand was read back whole.\n\n"
               "Erase the PYRALO's memory now? Its registrations are then kept only in that file.")
        .arg(Registrations)
        .arg(native(File));
}

// The contents go first, so that the folder entry, once synced, names a file whose data is already
// on the disk. absolutePath also gives a folder for a bare file name: the current one.
void SyncFileAndFolder(const QString& File) {
    syncPath(File, O_RDONLY, QStringLiteral("the file"));
    syncPath(QFileInfo(File).absolutePath(), O_RDONLY | O_DIRECTORY, QStringLiteral("the folder"));
}

QString KeptDownloadProblem(const TKeptDownload& Kept) {
    TRawDownload back;
    try {
        back = LoadRawDownload(Kept.File);
    } catch (const std::exception& e) {
        // A file that cannot be loaded is an answer here, not an error for the caller.
        return QString::fromStdString(e.what());
    }
    if (back.Partial)
        return QStringLiteral("the file holds a download that was cut off");
    // Missing registrations to compare with count as a mismatch. The comparison has to stand
    // before the decoding, which moves the records out of back.
    if (!Kept.Registrations || !sameRegistrations(back.Registrations, *Kept.Registrations))
        return QStringLiteral("the file does not hold what came from the PYRALO");
    TParser parser;
    parser.DecodeBytes(std::move(back.Registrations));
    // One warning of the parser is enough to call the download not whole, even though the bytes
    // matched: equal bytes show a good copy, not a readable one.
    if (!parser.Warnings().isEmpty())
        return QStringLiteral("not every registration decodes whole: ") +
               parser.Warnings().join(QLatin1Char(' '));
    return {};
}

TEraseResult EraseMemoryAfterDownload(TCommsData& Link, const TKeptDownload& Kept,
                                      const std::function<bool(const QString& Question)>& Confirm) {
    if (!Kept.Complete)
        return refused(Kept.Stopped.isEmpty()
                           ? QStringLiteral("the download did not reach the end of its memory")
                           : Kept.Stopped);
    if (!Kept.Skipped.isEmpty())
        return refused(QStringLiteral("the download could not place every item of its memory"));
    // Also guards the later uses of Kept.Registrations, which dereference it unchecked.
    if (!Kept.Registrations || Kept.Registrations->empty())
        return refused(QStringLiteral("the download brought no registration"));
    if (Kept.File.isEmpty())
        return refused(QStringLiteral("the download could not be saved"));
    try {
        // Has to come before the read-back: pages not yet written cannot be dropped from the
        // cache, and the comparison would then see memory instead of the disk.
        SyncFileAndFolder(Kept.File);
    } catch (const std::exception& e) {
        return refused(QStringLiteral("the saved download could not be synced to the disk (%1)")
                           .arg(QString::fromStdString(e.what())));
    }
    if (const QString problem = KeptDownloadProblem(Kept); !problem.isEmpty())
        return refused(QStringLiteral("the saved download %1 did not read back whole (%2)")
                           .arg(native(Kept.File), problem));

    // Asked only when the answer counts; checked again after it, for the user may
    // take a while and a running registration goes on recording meanwhile.
    try {
        if (const QString grown = grownSince(Link, Kept.ReadoutBytes); !grown.isEmpty())
            return refused(grown);
    } catch (const EConnectionException& e) {
        return refused(QStringLiteral("its filled size could not be read (%1)").arg(e.Message()));
    }
    // An empty Confirm counts as a no, so nothing is erased when there is nobody to ask.
    if (!Confirm || !Confirm(EraseQuestion(Kept.File, Kept.Registrations->size())))
        return {TEraseOutcome::Declined, QStringLiteral("The PYRALO's memory was not erased."), {}};
    try {
        if (const QString grown = grownSince(Link, Kept.ReadoutBytes); !grown.isEmpty())
            return refused(grown);
    } catch (const EConnectionException& e) {
        return refused(QStringLiteral("its filled size could not be read (%1)").arg(e.Message()));
    }

    try {
        // From here on a link error means Failed, not Refused: the instrument may have carried out
        // the command although its answer did not arrive.
        Link.EraseMemory();
    } catch (const EConnectionException& e) {
        return {
            TEraseOutcome::Failed,
            QStringLiteral(
                "The PYRALO did not confirm the erase (%1); its memory may or may not be erased. "
                "The download is kept in %2.")
                .arg(e.Message(), native(Kept.File)),
            {}};
    }
    // Built before the fill level is read, so an EConnectionException from that reading leaves the
    // outcome Erased and only FilledAfter empty.
    TEraseResult result{
        TEraseOutcome::Erased,
        QStringLiteral("The PYRALO's memory was erased. Its %1 registrations are kept in %2.")
            .arg(Kept.Registrations->size())
            .arg(native(Kept.File)),
        {}};
    try {
        result.FilledAfter = Link.GetFilledBytes();
    } catch (const EConnectionException&) {
        // The erase was confirmed; the fill level is only shown.
    }
    return result;
}

} // namespace pyralo
