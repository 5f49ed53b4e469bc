#include "StationRecorder.h"
#include "BackgroundPusher.h"
#include "LocalRecords.h"

#include <QCoreApplication>
#include <QPointer>

#include <QFile>
#include <QJsonDocument>
#include <QSysInfo>
#include <QUuid>

#include <memory>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pyralo {

namespace {

constexpr qint64 MaxFallbackSize = 64 << 20;

// Appends under an exclusive lock, owner-only, so two programs' lines never mix.
bool appendPrivately(const QString& path, const QByteArray& line) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    ::flock(fd, LOCK_EX);
    const bool ok =
        ::write(fd, line.constData(), static_cast<size_t>(line.size())) == line.size() &&
        ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Takes the fallback file's events into the records; the file goes only once
// they are committed. The lock keeps a writer from adding a line in between.
void takeBackFallback(TLocalRecords& records, const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    ::flock(fd, LOCK_EX);
    QFile file;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) &&
        file.size() <= MaxFallbackSize) {
        const std::vector<TRecordEvent> events = ReadFallbackEvents(file.readAll());
        file.close();
        records.Append(events);
        ::unlink(QFile::encodeName(path).constData());
    }
    ::close(fd);
}

} // namespace

TStationRecorder::TStationRecorder(QString path, std::function<void(const QString&)> tellUser)
    : FPath(std::move(path)), FTellUser(std::move(tellUser)) {}

TStationRecorder::~TStationRecorder() = default;

TLocalRecords& TStationRecorder::Records() {
    const QByteArray name = QFile::encodeName(FPath);
    struct stat now {};
    if (FRecords && ::stat(name.constData(), &now) == 0 && now.st_dev == FDevice &&
        now.st_ino == FInode)
        return *FRecords;
    FRecords.reset();
    auto opened = std::make_unique<TLocalRecords>(FPath);
    if (::stat(name.constData(), &now) != 0)
        throw ERecordsError(
            QStringLiteral("The station records %1 went while being opened.").arg(FPath));
    FDevice = now.st_dev;
    FInode = now.st_ino;
    FRecords = std::move(opened);
    return *FRecords;
}

QString TStationRecorder::FallbackPath() const {
    return FPath + QStringLiteral(".fallback.jsonl");
}

QString TStationRecorder::UserName() {
    // The account, not $USER: a variable anyone can set would put a colleague's
    // name on the records.
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::geteuid());
}

QString TStationRecorder::StationName() {
    return QSysInfo::machineHostName();
}

void TStationRecorder::Tell(const QString& message) {
    if (FTold)
        return;
    FTold = true;
    if (FTellUser)
        FTellUser(message);
}

void TStationRecorder::Record(TEventKind kind, const TRecordedInstrument& instrument,
                              const QJsonObject& payload) {
    TRecordEvent event;
    event.Id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    event.Station = StationName();
    event.User = UserName();
    event.PcTime = QDateTime::currentDateTimeUtc();
    event.InstrumentClock = instrument.Clock;
    event.Serial = instrument.Serial;
    event.DeviceName = instrument.DeviceName;
    event.Kind = kind;
    event.Payload = payload;
    try {
        TLocalRecords& records = Records();
        takeBackFallback(records, FallbackPath());
        records.Append(event);
        return;
    } catch (const std::exception& e) {
        // Opened afresh next time: whatever failed may be mended by then.
        FRecords.reset();
        const bool kept = appendPrivately(FallbackPath(), FallbackLine(event));
        Tell(kept
                 ? QStringLiteral(
                       "The station records could not be written (%1); this %2 event is kept in %3 "
                       "and added to them later.")
                       .arg(QString::fromStdString(e.what()), EventKindName(kind), FallbackPath())
                 : QStringLiteral(
                       "The station records could not be written (%1); this %2 event is not kept.")
                       .arg(QString::fromStdString(e.what()), EventKindName(kind)));
    }
}

namespace {

std::function<void(const QString&)>& recordsNotice() {
    static std::function<void(const QString&)> notice;
    return notice;
}

} // namespace

namespace {

QPointer<TBackgroundPusher>& recordsPusher() {
    static QPointer<TBackgroundPusher> pusher;
    return pusher;
}

} // namespace

void SetRecordsPusher(TBackgroundPusher* pusher) {
    recordsPusher() = pusher;
    if (!pusher)
        return;
    // A lab database that cannot be reached is said once, until a push gets
    // through again: the work goes on and the events wait in the local file.
    auto told = std::make_shared<bool>(false);
    QObject::connect(pusher, &TBackgroundPusher::pushed, pusher,
                     [told](qint64, const QString& problem) {
                         if (problem.isEmpty()) {
                             *told = false;
                             return;
                         }
                         if (*told || !recordsNotice())
                             return;
                         *told = true;
                         recordsNotice()(problem.trimmed() +
                                         QStringLiteral("\nThe station keeps its records and sends "
                                                        "them when the lab database answers."));
                     });
}

void SetRecordsNotice(std::function<void(const QString&)> tellUser) {
    recordsNotice() = std::move(tellUser);
}

namespace {

QString& chosenRecordsPath() {
    static QString path;
    return path;
}

std::unique_ptr<TStationRecorder>& programRecorder() {
    static std::unique_ptr<TStationRecorder> recorder;
    return recorder;
}

} // namespace

QString StationRecordsPath() {
    // Asked at each use, so a program's XDG folders are settled by then.
    return chosenRecordsPath().isEmpty() ? DefaultRecordsPath() : chosenRecordsPath();
}

void SetStationRecordsPath(const QString& path) {
    chosenRecordsPath() = path;
}

void RecordStationEvent(TEventKind kind, const TRecordedInstrument& instrument,
                        const QJsonObject& payload) {
    // One recorder per file: a failure is told once for it.
    std::unique_ptr<TStationRecorder>& recorder = programRecorder();
    const QString path = StationRecordsPath();
    if (!recorder || recorder->Path() != path) {
        // Its file is closed with the application, while Qt's SQL drivers are still there.
        static const bool closedAtEnd = (qAddPostRoutine([] { programRecorder().reset(); }), true);
        (void)closedAtEnd;
        recorder = std::make_unique<TStationRecorder>(path, [](const QString& message) {
            if (recordsNotice())
                recordsNotice()(message);
        });
    }
    recorder->Record(kind, instrument, payload);
    if (TBackgroundPusher* pusher = recordsPusher())
        pusher->Kick();
}

} // namespace pyralo
