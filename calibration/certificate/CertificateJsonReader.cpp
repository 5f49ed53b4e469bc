/*
 * Reads a results file back into TCalibrationResults and refuses it at the first thing that does
 * not fit. readCertificateJson fetches the bytes under a size cap and passes them to
 * parseCertificateJson, which checks the JSON syntax and then takes the fields one by one through
 * a TResultsReader. A getter there looks up a key, checks its type and range, and either returns a
 * usable value or throws, so no half-filled result reaches the caller. Keys that are not asked for
 * are ignored.
 */
#include "CertificateJson.h"

#include "CertificateError.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pyralo {

namespace {

// Checks the fields of a results file, naming the first wrong one by its
// place ("as_found[2].zero.meter_uV").
class TResultsReader {
public:
    explicit TResultsReader(QString path) : FPath(std::move(path)) {}

    // The getters rely on this never returning: after a failed check they go on to use the value
    // as if it had the right type.
    [[noreturn]] void wrong(const QString& field, const QString& what) const {
        throw ECertificateError(
            QStringLiteral("\"%1\" is not a calibration results file: \"%2\" %3")
                .arg(QDir::toNativeSeparators(FPath), field, what));
    }

    // A key set to null is not undefined, so it passes here and is refused by the type check of
    // the getter that asked.
    QJsonValue field(const QJsonObject& o, const QString& place, const char* key) const {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            wrong(join(place, key), QStringLiteral("is missing"));
        return v;
    }
    QJsonObject object(const QJsonObject& o, const QString& place, const char* key) const {
        const QJsonValue v = field(o, place, key);
        if (!v.isObject())
            wrong(join(place, key), QStringLiteral("must be an object"));
        return v.toObject();
    }
    // The length is counted in QString characters (UTF-16 units). An empty text is accepted.
    QString text(const QJsonObject& o, const QString& place, const char* key,
                 qsizetype maxLength) const {
        const QJsonValue v = field(o, place, key);
        if (!v.isString())
            wrong(join(place, key), QStringLiteral("must be a text"));
        if (v.toString().size() > maxLength)
            wrong(join(place, key), QStringLiteral("is longer than %1 characters").arg(maxLength));
        return v.toString();
    }
    bool flag(const QJsonObject& o, const QString& place, const char* key) const {
        const QJsonValue v = field(o, place, key);
        if (!v.isBool())
            wrong(join(place, key), QStringLiteral("must be true or false"));
        return v.toBool();
    }
    double number(const QJsonObject& o, const QString& place, const char* key) const {
        const QJsonValue v = field(o, place, key);
        // (JSON has no NaN or infinity; a huge number parses as infinity.)
        if (!v.isDouble() || !std::isfinite(v.toDouble()))
            wrong(join(place, key), QStringLiteral("must be a number"));
        return v.toDouble();
    }
    int32_t whole(const QJsonObject& o, const QString& place, const char* key) const {
        const double d = number(o, place, key);
        // JSON numbers arrive as doubles, which hold all 32-bit integers exactly: 7.0 passes and
        // 7.5 does not. The range has to be checked before the cast, which is undefined for a
        // value that does not fit.
        if (d != std::floor(d) || d < double(INT32_MIN) || d > double(INT32_MAX))
            wrong(join(place, key), QStringLiteral("must be a whole number of 32 bits"));
        return int32_t(d);
    }
    TClockDate date(const QJsonObject& o, const char* key) const {
        const QString t = text(o, QString(), key, 10);
        // QDate also refuses days that do not exist, such as 2023-02-29. The year bounds below
        // make sure the cast to 16 bits keeps the value.
        const QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
        if (!d.isValid() || d.year() < 1 || d.year() > 9999)
            wrong(QLatin1String(key), QStringLiteral("must be a date as YYYY-MM-DD"));
        return TClockDate{uint16_t(d.year()), uint8_t(d.month()), uint8_t(d.day())};
    }

    // A version as the instrument keeps it: tenths in one byte (1.2 -> 12).
    int version(const QJsonObject& o, const char* key) const {
        const double v = number(o, QString(), key);
        // 1.2 times ten may miss 12 by a binary rounding error, which the tolerance lets pass.
        // 1.25 gives 12.5, which is half a tenth step away from 13, and is refused; so is 25.6,
        // whose 256 does not fit in one byte.
        const double tenths = std::round(v * 10);
        if (std::fabs(v * 10 - tenths) > 1e-6 || tenths < 0 || tenths > 255)
            wrong(QLatin1String(key), QStringLiteral("must be a version from 0.0 to 25.5"));
        return int(tenths);
    }

    // One entry per gain, each gain once, in any order.
    template <typename Each> void perGain(const QJsonObject& o, const char* key, Each each) const {
        const QJsonValue v = field(o, QString(), key);
        if (!v.isArray() || v.toArray().size() != qsizetype(PGACount))
            wrong(QLatin1String(key),
                  QStringLiteral("must be a list of %1 entries, one per gain").arg(PGACount));
        // The list has exactly PGACount entries, and an unknown or repeated gain is refused below.
        // Together these mean that no gain can be missing, so there is no separate check for gaps.
        bool seen[PGACount] = {};
        const QJsonArray list = v.toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString place = QStringLiteral("%1[%2]").arg(QLatin1String(key)).arg(i);
            if (!list[i].isObject())
                wrong(place, QStringLiteral("must be an object"));
            const QJsonObject entry = list[i].toObject();
            const QString gain = text(entry, place, "gain", 3);
            // Compares with gainName, which the writer uses too. With no match g ends at PGACount,
            // one past the end of seen, so that case must be refused before seen[g] is touched.
            int g = 0;
            while (g < int(PGACount) && QString::fromStdString(gainName(TPGA(g))) != gain)
                ++g;
            if (g == int(PGACount))
                wrong(join(place, "gain"), QStringLiteral("must be one of 1x, 2x, … 64x"));
            if (seen[g])
                wrong(join(place, "gain"), QStringLiteral("names %1 a second time").arg(gain));
            seen[g] = true;
            // The callback gets the gain's index, not the position in the list, which is what lets
            // the entries come in any order.
            each(g, entry, place);
        }
    }

    TCalibrationPoint point(const QJsonObject& o, const QString& place, const char* key) const {
        const QJsonObject p = object(o, place, key);
        const QString here = join(place, key);
        // The values are placed by position, so their order must match that of the members of
        // TCalibrationPoint. A braced list is evaluated left to right, so the first wrong field in
        // this order is the one reported.
        return {number(p, here, "meter_uV"), number(p, here, "instrument_uV"),
                whole(p, here, "counts")};
    }
    TCalibrationSet points(const QJsonObject& o, const char* key) const {
        TCalibrationSet set{};
        perGain(o, key, [&](int g, const QJsonObject& e, const QString& place) {
            set[g].ZeroScale = point(e, place, "zero");
            set[g].FullScale = point(e, place, "full_scale");
        });
        return set;
    }
    TCalibrationSettings factors(const QJsonObject& o, const char* key) const {
        TCalibrationSettings s{};
        perGain(o, key, [&](int g, const QJsonObject& e, const QString& place) {
            s.Calibrations[g] = {whole(e, place, "offset"), whole(e, place, "span")};
        });
        return s;
    }

private:
    // Fields at the top level have an empty place and get no leading dot; "as_found[2]" and "zero"
    // give "as_found[2].zero".
    static QString join(const QString& place, const char* key) {
        if (place.isEmpty())
            return QString::fromLatin1(key);
        return place + QLatin1Char('.') + QString::fromLatin1(key);
    }
    QString FPath;
};

// The whole file, refused when it is no regular file (a FIFO would block, a
// device never end) or larger than any results file.
QByteArray readResultsFile(const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    auto cannot = [&](int error) {
        return ECertificateError(QStringLiteral("Cannot read \"%1\": %2")
                                     .arg(shown, QString::fromLocal8Bit(std::strerror(error))));
    };
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the type check
    // can refuse it; reading a regular file is not changed by it. The checks use the open
    // descriptor and not the path, so the file that was checked is the file that is read, even if
    // the path is replaced meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw cannot(errno);
    struct stat node {};
    if (::fstat(fd, &node) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw cannot(error);
    }
    if (!S_ISREG(node.st_mode)) {
        ::close(fd);
        throw ECertificateError(QStringLiteral("\"%1\" is not a regular file").arg(shown));
    }
    if (node.st_size > MaxResultsJsonBytes) {
        ::close(fd);
        throw ECertificateError(QStringLiteral("\"%1\" is too large for calibration results "
                                               "(%2 bytes; at most %3)")
                                    .arg(shown)
                                    .arg(qint64(node.st_size))
                                    .arg(MaxResultsJsonBytes));
    }
    QFile f;
    // After a successful open f owns the descriptor and closes it when it goes out of scope. Up to
    // then each way out has to close it by hand, including a failure of this open.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw ECertificateError(
            QStringLiteral("Cannot read \"%1\": %2").arg(shown, f.errorString()));
    }
    // (It may have grown since: read no more than the cap allows.)
    const QByteArray bytes = f.read(MaxResultsJsonBytes + 1);
    // One byte more than the cap was asked for, so a larger file shows itself here instead of
    // being cut off silently at the cap. A file of exactly the cap passes.
    if (bytes.size() > MaxResultsJsonBytes)
        throw ECertificateError(
            QStringLiteral("\"%1\" is too large for calibration results").arg(shown));
    return bytes;
}

} // namespace

TCalibrationResults readCertificateJson(const QString& path) {
    return parseCertificateJson(readResultsFile(path), path);
}

TCalibrationResults parseCertificateJson(const QByteArray& bytes, const QString& path) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw ECertificateError(QStringLiteral("\"%1\" is not JSON: %2 at byte %3")
                                    .arg(QDir::toNativeSeparators(path), error.errorString())
                                    .arg(error.offset));
    const TResultsReader read(path);
    if (!doc.isObject())
        throw ECertificateError(
            QStringLiteral("\"%1\" is not a calibration results file: it holds no JSON object")
                .arg(QDir::toNativeSeparators(path)));
    const QJsonObject o = doc.object();

    TCalibrationResults r;
    // The instrument's fields hold 17 and 11 bytes.
    r.DeviceName = read.text(o, QString(), "device", 17);
    r.SerialNumber = read.text(o, QString(), "serial", 11);
    r.Date = read.date(o, "date");
    r.Operator = read.text(o, QString(), "operator", 200);
    const QJsonObject meter = read.object(o, QString(), "meter");
    r.Meter.SerialNumber = read.text(meter, QStringLiteral("meter"), "serial", 200);
    r.Meter.CalibrationDocument =
        read.text(meter, QStringLiteral("meter"), "calibration_document", 200);
    r.NewFromFactory = read.flag(o, QString(), "new_from_factory");
    r.AsFound = read.points(o, "as_found");
    r.AsLeft = read.points(o, "as_left");
    r.FactorsAsFound = read.factors(o, "factors_as_found");
    r.FactorsAsLeft = read.factors(o, "factors");
    // The file has no separate date for the factors: the as-left ones take the date of the
    // calibration, and the as-found ones are left without one.
    r.FactorsAsLeft.CalibrationDate = r.Date;
    // Written by later versions only: a results file without them is still good.
    r.Begin = o.contains(QLatin1String("begin")) ? read.date(o, "begin") : r.Date;
    // Only a missing key falls back to the calibration date. One that is present but malformed is
    // still an error.
    r.End = o.contains(QLatin1String("end")) ? read.date(o, "end") : r.Date;
    if (o.contains(QLatin1String("hardware_version")))
        r.HardwareVersion = read.version(o, "hardware_version");
    if (o.contains(QLatin1String("firmware_version")))
        r.FirmwareVersion = read.version(o, "firmware_version");
    return r;
}

} // namespace pyralo
