/*
 * Writes a download to a file and reads it back, checking it on the way. Saving sends the
 * preamble, then the payload through TPayloadWriter, which counts and checksums the bytes as they
 * pass, then a trailer with both figures, and commits. Loading goes through the open descriptor:
 * preamble, size limits and trailer are checked first, then readPayload pulls the fields through
 * TPayloadReader in the order SaveRawDownload wrote them. The checksum is known only after the
 * payload has been read, so the result is returned after that last comparison. The remaining
 * functions build file names for new downloads.
 */
#include "RawDownloadFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace pyralo {

namespace {

constexpr char Magic[8] = {'P', 'Y', 'R', 'A', 'L', 'O', 'D', 'L'};
// Version 2 added the clocks at the download's start.
constexpr uint16_t FormatVersion = 2;
constexpr uint16_t OldestFormatVersion = 1;
// Flag, instrument clock record, PC time and zone offset, in this order: 1 + 8 + 8 + 4 = 21 bytes.
// It must match what SaveRawDownload appends.
constexpr size_t ClockBlockSize = 1 + TClockDateTime::Size + 8 + 4;
constexpr uint16_t PartialFlag = 0x0001;
// 8 magic bytes, u16 version and u16 flags.
constexpr qsizetype PreambleSize = 12;
// u64 payload length and u32 checksum.
constexpr qsizetype TrailerSize = 12;

// CRC-32 (IEEE 802.3, reflected, as zip and PNG use it): zlib's, which reads
// several bytes a step where a table reads one.
class TCrc32 {
public:
    void add(const char* data, qsizetype n) {
        // A null buffer would start the checksum afresh (an empty vector's data()).
        if (n > 0)
            FValue = ::crc32_z(FValue, reinterpret_cast<const Bytef*>(data), static_cast<z_size_t>(n));
    }
    uint32_t value() const { return static_cast<uint32_t>(FValue); }

private:
    // Called with a null buffer, zlib returns the starting value of a new checksum.
    uLong FValue = ::crc32_z(0, nullptr, 0);
};

// Emits sizeof(T) bytes, lowest first, so the type named at the call fixes the width in the file:
// an int32_t of 3600 (0x0E10) becomes 10 0E 00 00. Negative values keep their two's complement
// bytes.
template <class T> void appendLE(QByteArray& out, T v) {
    for (size_t i = 0; i < sizeof(T); ++i)
        out.append(static_cast<char>(static_cast<uint64_t>(v) >> (8 * i)));
}

// The count is in UTF-8 bytes, not characters, because the reader must know how many bytes to
// fetch: "é" is stored with a count of 2.
void appendText(QByteArray& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    appendLE<uint32_t>(out, static_cast<uint32_t>(utf8.size()));
    out.append(utf8);
}

// Passes bytes on to the file while keeping their running length and checksum for the trailer. It
// holds a reference, so the file must outlive it.
class TPayloadWriter {
public:
    explicit TPayloadWriter(QSaveFile& file) : FFile(file) {}
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }
    void write(const char* data, qsizetype n) {
        FCrc.add(data, n);
        FLength += static_cast<uint64_t>(n);
        // A short write counts as a failure too. The throw leaves SaveRawDownload before commit(),
        // so the target file is not replaced.
        if (FFile.write(data, n) != n)
            throw ERawDownloadFileError(QStringLiteral("Cannot write \"%1\": %2")
                                            .arg(FFile.fileName(), FFile.errorString()));
    }
    uint64_t length() const { return FLength; }
    uint32_t crc() const { return FCrc.value(); }

private:
    QSaveFile& FFile;
    TCrc32 FCrc;
    uint64_t FLength = 0;
};

QString loadError(const QString& fileName, const QString& why) {
    return QStringLiteral("Cannot open the download \"%1\": %2").arg(fileName, why);
}

} // namespace

// Builds the file in one pass. The order of the appends is the file format: a change here needs
// the same change in readPayload and, for files already written, a new format version.
void SaveRawDownload(const QString& FileName, const TRawDownload& Download) {
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        throw ERawDownloadFileError(
            QStringLiteral("Cannot create \"%1\": %2").arg(FileName, file.errorString()));

    QByteArray preamble(Magic, sizeof Magic);
    appendLE<uint16_t>(preamble, FormatVersion);
    appendLE<uint16_t>(preamble, Download.Partial ? PartialFlag : 0);
    // The result is not looked at here because QSaveFile remembers a failed write and lets
    // commit() fail.
    file.write(preamble);

    TPayloadWriter payload(file);
    QByteArray head;
    appendText(head, Download.SerialNumber);
    appendText(head, Download.CalibrationDate);
    // An invalid time is stored as the smallest int64_t, which readPayload recognises and leaves
    // as an invalid time.
    appendLE<int64_t>(head, Download.DownloadTime.isValid()
                                ? Download.DownloadTime.toMSecsSinceEpoch()
                                : std::numeric_limits<int64_t>::min());
    // Without a reading the block is still written, filled from a default one, so its size is
    // fixed and the flag alone tells the two cases apart.
    const TClockReading clock = Download.Clock.value_or(TClockReading{});
    head.append(static_cast<char>(Download.Clock ? 1 : 0));
    std::array<uint8_t, TClockDateTime::Size> clockRecord{};
    clock.Instrument.encode(clockRecord);
    head.append(reinterpret_cast<const char*>(clockRecord.data()), clockRecord.size());
    appendLE<int64_t>(head, clock.PcUtcMs);
    appendLE<int32_t>(head, clock.PcUtcOffsetSeconds);
    appendLE<uint32_t>(head, static_cast<uint32_t>(Download.Registrations.size()));
    payload.write(head);

    for (const TRegistration& r : Download.Registrations) {
        QByteArray block(TRegistrationHeader::Size, Qt::Uninitialized);
        r.Header.encode(std::span(reinterpret_cast<uint8_t*>(block.data()), TRegistrationHeader::Size));
        // Appended behind the header bytes, so header and record count go out as one block.
        appendLE<uint32_t>(block, static_cast<uint32_t>(r.Samples.size()));
        payload.write(block);
        // TSampleData is exactly its 12 wire bytes.
        payload.write(reinterpret_cast<const char*>(r.Samples.data()),
                      static_cast<qsizetype>(r.Samples.size() * TSampleData::Size));
    }

    // Written to the file directly, not through the payload writer: the trailer's own bytes belong
    // neither to the length nor to the checksum.
    QByteArray trailer;
    appendLE<uint64_t>(trailer, payload.length());
    appendLE<uint32_t>(trailer, payload.crc());
    if (file.write(trailer) != trailer.size() || !file.commit())
        throw ERawDownloadFileError(
            QStringLiteral("Cannot write \"%1\": %2").arg(FileName, file.errorString()));
}

namespace {

// Reads the payload from the descriptor piece by piece, straight to where it is
// kept, adding every byte to the checksum: a download is never held twice.
class TPayloadReader {
public:
    // FileName and Progress are kept as references and the descriptor is not owned, so all three
    // must outlive the reader. Length bounds everything read() will hand out.
    TPayloadReader(int Fd, const QString& FileName, qint64 Offset, uint64_t Length, const TLoadProgress& Progress)
        : FFd(Fd), FFileName(FileName), FOffset(Offset), FLeft(Length), FLength(Length), FProgress(Progress) {}

    uint64_t remaining() const { return FLeft; }
    uint32_t crc() const { return FCrc.value(); }

    // Past the payload's end is an ERangeError: the content does not add up.
    void read(void* Into, uint64_t Count) {
        // Refused before a byte is read, so the trailer can never be taken for payload.
        if (Count > FLeft)
            throw ERangeError("read past the end of the payload");
        auto* out = static_cast<char*>(Into);
        // Pieces small enough to be still in the cache when the checksum reads them.
        constexpr uint64_t Piece = 256 * 1024;
        // A read of 600 KiB goes in pieces of 256, 256 and 88 KiB. The counters are updated before
        // Progress is called, so it is told of the piece just read; a read of nothing does not
        // call it.
        while (Count > 0) {
            const auto n = static_cast<qsizetype>(std::min(Count, Piece));
            readExactly(out, n);
            FCrc.add(out, n);
            out += n;
            Count -= static_cast<uint64_t>(n);
            FLeft -= static_cast<uint64_t>(n);
            if (FProgress && !FProgress(FLength - FLeft, FLength))
                throw ERawDownloadCancelled(FFileName);
        }
    }
    // The returned reader looks into Buffer, so use it up before the next read into the same
    // buffer. Count must not exceed N; it is not checked here.
    template <size_t N> TByteReader take(std::array<uint8_t, N>& Buffer, size_t Count) {
        read(Buffer.data(), Count);
        return TByteReader(std::span<const uint8_t>(Buffer.data(), Count));
    }
    QString text() {
        std::array<uint8_t, 4> size;
        const uint32_t n = take(size, 4).u32();
        // Tested before the allocation, so a wrong count cannot ask for up to 4 GiB.
        if (n > FLeft)
            throw ERangeError("text longer than the file");
        QByteArray utf8(static_cast<qsizetype>(n), Qt::Uninitialized);
        read(utf8.data(), n);
        return QString::fromUtf8(utf8);
    }
    // The rest of the payload, only for its checksum.
    void skipRest() {
        std::vector<char> scratch(256 * 1024);
        while (FLeft > 0)
            read(scratch.data(), std::min<uint64_t>(FLeft, scratch.size()));
    }

private:
    // pread may deliver less than asked, so this loops until Count bytes are there. It works from
    // its own FOffset and leaves the descriptor's position alone.
    void readExactly(char* Out, qsizetype Count) {
        while (Count > 0) {
            const ssize_t got = ::pread(FFd, Out, static_cast<size_t>(Count), FOffset);
            // A signal interrupted the call before any data came; the same range is asked for
            // again.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw ERawDownloadFileError(loadError(FFileName, QString::fromLocal8Bit(std::strerror(errno))));
            // The file shrank since its size was read.
            if (got == 0)
                throw ERawDownloadFileError(loadError(FFileName, QStringLiteral("the file is truncated")));
            Out += got;
            Count -= got;
            FOffset += got;
        }
    }

    int FFd;
    const QString& FFileName;
    qint64 FOffset;
    uint64_t FLeft;
    uint64_t FLength;
    const TLoadProgress& FProgress;
    TCrc32 FCrc;
};

// Fills d field by field and throws ERangeError when counts and sizes do not fit the payload. At
// that point d may be half filled, so the caller must discard it.
void readPayload(TPayloadReader& r, TRawDownload& d, uint16_t version) {
    // Shared by the fixed-size fields; the registration header is the largest of them.
    std::array<uint8_t, TRegistrationHeader::Size> buffer;
    d.SerialNumber = r.text();
    d.CalibrationDate = r.text();
    const int64_t ms = r.take(buffer, 8).i64();
    if (ms != std::numeric_limits<int64_t>::min())
        d.DownloadTime = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    // In version 1 the registration count follows the download time directly, so nothing may be
    // consumed here.
    if (version >= 2) {
        TByteReader clock = r.take(buffer, ClockBlockSize);
        const uint8_t read = clock.u8();
        TClockReading reading;
        reading.Instrument.read(clock);
        reading.PcUtcMs = clock.i64();
        reading.PcUtcOffsetSeconds = clock.i32();
        if (read > 1)
            throw ERangeError("a clock flag that is neither 0 nor 1");
        if (read == 1)
            d.Clock = reading;
    }
    const uint32_t count = r.take(buffer, 4).u32();
    // No space is reserved from count, which is just a number in the file: one set too high ends
    // at the check below once the payload runs out.
    for (uint32_t i = 0; i < count; ++i) {
        if (r.remaining() < TRegistrationHeader::Size + 4)
            throw ERangeError("registration past the end");
        TRegistration reg;
        r.read(buffer.data(), TRegistrationHeader::Size);
        reg.Header = TRegistrationHeader::decode(buffer);
        // Widened to 64 bits before the multiplication: the largest count times 12 is about 51.5
        // billion, which 32 bits could not hold.
        const uint32_t records = r.take(buffer, 4).u32();
        // Checked before anything is allocated for them.
        if (static_cast<uint64_t>(records) * TSampleData::Size > r.remaining())
            throw ERangeError("records past the end");
        reg.Samples.resize(records);
        r.read(reg.Samples.data(), uint64_t{records} * TSampleData::Size);
        d.Registrations.push_back(std::move(reg));
    }
    // A count set too low would otherwise drop registrations silently.
    if (r.remaining() != 0)
        throw ERangeError("bytes after the last registration");
}

} // namespace

// Runs from cheap checks to costly ones: file type, magic, version, size, trailer, and last the
// payload. Every failure leaves by exception, so a returned download has passed the checksum and
// the content checks.
TRawDownload LoadRawDownload(const QString& FileName, const TLoadProgress& Progress) {
    // Opened without blocking and checked on the open descriptor, so a FIFO or a
    // device swapped in under the name is refused too.
    const int fd = ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw ERawDownloadFileError(loadError(FileName, QString::fromLocal8Bit(std::strerror(errno))));
    QFile file;
    // Once this succeeds, file owns the descriptor and closes it on every way out, including the
    // throws below. When it fails the descriptor is still ours and is closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw ERawDownloadFileError(loadError(FileName, file.errorString()));
    }
    struct stat node {};
    if (::fstat(fd, &node) != 0 || !S_ISREG(node.st_mode))
        throw ERawDownloadFileError(loadError(FileName, QStringLiteral("it is not a regular file")));
    // Taken once and used for all offsets below, so they agree with each other even if the file
    // changes meanwhile.
    const qint64 fileSize = node.st_size;

    // This moves the file's read position, which does not matter later: trailer and payload are
    // read with pread at explicit offsets.
    const QByteArray head = file.read(PreambleSize);
    if (head.size() < PreambleSize || std::memcmp(head.constData(), Magic, sizeof Magic) != 0)
        throw ERawDownloadFileError(loadError(FileName, QStringLiteral("it is not a PYRALO download file")));
    TByteReader preamble(std::span(reinterpret_cast<const uint8_t*>(head.constData()) + sizeof Magic, 4));
    const uint16_t version = preamble.u16();
    const uint16_t flags = preamble.u16();
    if (version < OldestFormatVersion || version > FormatVersion)
        throw ERawDownloadFileError(loadError(
            FileName,
            QStringLiteral("it has format version %1; this program reads versions %2 to %3")
                .arg(version)
                .arg(OldestFormatVersion)
                .arg(FormatVersion)));
    if (fileSize > MaxRawDownloadFileSize)
        throw ERawDownloadFileError(loadError(
            FileName, QStringLiteral("at %1 bytes it is larger than any download").arg(fileSize)));
    // Below 24 bytes preamble and trailer would overlap and the payload size computed below would
    // be negative.
    if (fileSize < PreambleSize + TrailerSize)
        throw ERawDownloadFileError(loadError(FileName, QStringLiteral("the file is truncated")));

    // The trailer first: the payload's length and checksum. Never more than the
    // size the header was checked against is read, whatever the file grew to.
    std::array<uint8_t, TrailerSize> trailerBytes;
    if (::pread(fd, trailerBytes.data(), TrailerSize, fileSize - TrailerSize) != TrailerSize)
        throw ERawDownloadFileError(loadError(FileName, QStringLiteral("the file is truncated")));
    TByteReader trailer(trailerBytes);
    const uint64_t length = trailer.u64();
    const uint32_t crc = trailer.u32();
    // A file of 1000 bytes has its trailer at 988 and 1000 - 12 - 12 = 976 payload bytes.
    const uint64_t actual = static_cast<uint64_t>(fileSize - PreambleSize - TrailerSize);
    if (length != actual)
        throw ERawDownloadFileError(loadError(
            FileName, QStringLiteral("the file is truncated or extended (%1 data bytes, %2 expected)")
                          .arg(actual)
                          .arg(length)));

    TRawDownload d;
    d.Partial = (flags & PartialFlag) != 0;
    TPayloadReader reader(fd, FileName, PreambleSize, actual, Progress);
    bool addsUp = true;
    // Only ERangeError is held back here. Read errors and a cancellation, also one during
    // skipRest(), go straight to the caller.
    try {
        readPayload(reader, d, version);
    } catch (const ERangeError&) {
        addsUp = false;
        // Frees what was decoded so far before the rest is read.
        d = TRawDownload();
        // A damaged byte is named as such rather than as content that does not add up.
        reader.skipRest();
    }
    // Compared before addsUp is looked at, since a flipped byte in a count fails both tests and
    // damage is the more telling message.
    if (reader.crc() != crc)
        throw ERawDownloadFileError(
            loadError(FileName, QStringLiteral("the file is damaged (checksum mismatch)")));
    if (!addsUp)
        throw ERawDownloadFileError(
            loadError(FileName, QStringLiteral("its content does not add up")));
    return d;
}

// Trims the serial first, then replaces what remains unsuitable: " PY 00/12 " becomes "PY_00_12".
// The time is printed as given, without converting its zone.
QString DefaultDownloadFileName(const QString& SerialNumber, const QDateTime& DownloadTime, bool Partial) {
    QString serial = SerialNumber.trimmed();
    for (QChar& c : serial)
        if (c.unicode() < 0x20 || QStringLiteral("<>:\"/\\|?*").contains(c) || c.isSpace())
            c = QLatin1Char('_');
    // A blank serial would leave a name beginning with the separator.
    if (serial.isEmpty())
        serial = QStringLiteral("unknown");
    return serial + QLatin1Char('_') +
           DownloadTime.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
           (Partial ? QStringLiteral("_partial") : QString()) + RawDownloadFileExtension;
}

// Tries the plain name first, then counts up from 2 until nothing of that name exists. It creates
// no file.
QString UniqueDownloadFilePath(const QString& Folder, const QString& SerialNumber, const QDateTime& DownloadTime,
                               bool Partial) {
    const QString name = DefaultDownloadFileName(SerialNumber, DownloadTime, Partial);
    const QString stem = name.chopped(RawDownloadFileExtension.size());
    const QDir folder(Folder);
    QString path = folder.filePath(name);
    // exists() follows links and is false for one whose target is gone, so links are asked for
    // separately; such a name counts as taken.
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = folder.filePath(QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(RawDownloadFileExtension));
    return path;
}

} // namespace pyralo
