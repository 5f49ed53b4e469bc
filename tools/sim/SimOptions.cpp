/*
 * Turns the argument list into a TSimOptions in one pass from left to right. Small parsers check
 * the text of numbers and throw EOptionError with the option's name, so a bad value ends the parse
 * and no half-filled result reaches the caller. Most fault options go straight into the nested
 * TSimFaults. Repeatable ones collect in sets or a map, while a plain option given twice keeps its
 * last value. No file is opened here; paths are only stored.
 */
#include "SimOptions.h"

#include <cmath>

namespace pyralo {
namespace {

// Also used for sensor adds and firmware blocks, which count from 1 as well. Refusing 0 matters
// for FirmwareSilentFromBlock, where 0 means the fault is off.
uint64_t requestNumber(const QString& option, const QString& text) {
    bool ok = false;
    const qulonglong n = text.toULongLong(&ok);
    if (!ok || n == 0)
        throw EOptionError(QStringLiteral("%1 needs a request number from 1, got \"%2\"").arg(option, text));
    return n;
}

// The limit of ten minutes keeps sums small: the fixed delay, the delay of one request and the
// random delay together reach at most 1,800,000 ms, which fits an int.
int milliseconds(const QString& option, const QString& text) {
    bool ok = false;
    const int ms = text.toInt(&ok);
    if (!ok || ms < 0 || ms > 600000)
        throw EOptionError(QStringLiteral("%1 needs milliseconds 0..600000, got \"%2\"").arg(option, text));
    return ms;
}

double number(const QString& option, const QString& text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        throw EOptionError(QStringLiteral("%1 needs a number, got \"%2\"").arg(option, text));
    return v;
}

} // namespace

// The defaults named in this text (10 Hz, seed 1) repeat the initial values in TSimOptions and
// TSimFaults; change them together.
QString simUsage() {
    return QStringLiteral(
        "usage: pyralo-sim [options]\n"
        "Prints the device path of the simulated instrument on the first line of standard\n"
        "output, then serves until SIGTERM/SIGINT.\n"
        "  --state FILE          load the instrument state (JSON)\n"
        "  --save-state FILE     save the state there on exit\n"
        "  --link PATH           also make PATH a symlink to the device\n"
        "  --secrets INI         guard values from the [Instrument] section of INI\n"
        "  --exit-on-stdin-eof   exit when standard input closes\n"
        "  --cal-rate HZ         analog samples per second in calibration mode (10)\n"
        "  --input-volts V       voltage on the analog input\n"
        "  --bench-file FILE     follow the voltage in FILE (the generator simulator's output)\n"
        "  --drop-reply N        no reply to request N (repeatable)\n"
        "  --corrupt-crc N       reply to request N with a wrong CRC (repeatable)\n"
        "  --wrong-code N        reply to request N with another code (repeatable)\n"
        "  --fail-add N          the N-th sensor table add fails (repeatable)\n"
        "  --delay-ms MS         delay every reply\n"
        "  --delay-reply N:MS    delay the reply to request N (repeatable)\n"
        "  --late-replies P:MIN:MAX  delay P % of the replies, at random, by MIN..MAX ms\n"
        "  --late-seed S         seed of that draw (1)\n"
        "  --garbage             noise and half frames before every frame\n"
        "  --firmware-silent-at N  no reply from the N-th firmware data block on\n"
        "  --paced               send no faster than 460800 baud\n"
        "  --log                 print requests to standard error\n"
        "Standard input takes: set input-volts V | set registering 0|1 | unplug | replug\n");
}

TSimOptions parseSimOptions(const QStringList& arguments) {
    TSimOptions o;
    // Index 0 is the program name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString arg = arguments[i];
        // Takes the argument after the current one and moves i onto it, so the loop's own step
        // then lands on the next option. Call it once per value. The text is not checked for
        // leading dashes: in "--state --log" the file name is "--log".
        auto value = [&]() -> QString {
            if (i + 1 >= arguments.size())
                throw EOptionError(QStringLiteral("%1 needs a value").arg(arg));
            return arguments[++i];
        };
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            o.HelpRequested = true;
        else if (arg == QLatin1String("--state"))
            o.StateFile = value();
        else if (arg == QLatin1String("--save-state"))
            o.SaveStateFile = value();
        else if (arg == QLatin1String("--link"))
            o.LinkPath = value();
        else if (arg == QLatin1String("--secrets"))
            o.SecretsFile = value();
        else if (arg == QLatin1String("--exit-on-stdin-eof"))
            o.ExitOnStdinEof = true;
        else if (arg == QLatin1String("--cal-rate")) {
            o.CalibrationRateHz = number(arg, value());
            // The timer behind this works in whole milliseconds, so 1000 Hz, one sample per 1 ms,
            // is the fastest it can be set to.
            if (o.CalibrationRateHz <= 0 || o.CalibrationRateHz > 1000)
                throw EOptionError(QStringLiteral("--cal-rate needs 0 < HZ <= 1000"));
        } else if (arg == QLatin1String("--input-volts"))
            o.InputVolts = number(arg, value());
        else if (arg == QLatin1String("--bench-file"))
            o.BenchFile = value();
        else if (arg == QLatin1String("--drop-reply"))
            o.Faults.DropReply.insert(requestNumber(arg, value()));
        else if (arg == QLatin1String("--corrupt-crc"))
            o.Faults.CorruptCrc.insert(requestNumber(arg, value()));
        else if (arg == QLatin1String("--wrong-code"))
            o.Faults.WrongCode.insert(requestNumber(arg, value()));
        else if (arg == QLatin1String("--fail-add"))
            o.Faults.FailAdd.insert(requestNumber(arg, value()));
        else if (arg == QLatin1String("--delay-ms"))
            o.Faults.DelayMs = milliseconds(arg, value());
        else if (arg == QLatin1String("--delay-reply")) {
            const QString v = value();
            const qsizetype colon = v.indexOf(QLatin1Char(':'));
            // Catches both a missing colon (-1) and an empty request number (0). "5:200" has its
            // colon at 1 and delays the reply to request 5 by 200 ms.
            if (colon <= 0)
                throw EOptionError(QStringLiteral("--delay-reply needs N:MS, got \"%1\"").arg(v));
            // A second delay for the same request replaces the first.
            o.Faults.DelayReply[requestNumber(arg, v.left(colon))] =
                milliseconds(arg, v.mid(colon + 1));
        } else if (arg == QLatin1String("--late-replies")) {
            const QString v = value();
            const QStringList parts = v.split(QLatin1Char(':'));
            // The part count is tested first, so parts[0] is not touched unless there are three
            // parts; toInt then reuses ok for its own verdict.
            bool ok = parts.size() == 3;
            const int percent = ok ? parts[0].toInt(&ok) : 0;
            if (!ok || percent < 0 || percent > 100)
                throw EOptionError(
                    QStringLiteral("--late-replies needs P:MIN:MAX with P 0..100, got \"%1\"")
                        .arg(v));
            o.Faults.LatePercent = percent;
            o.Faults.LateMinMs = milliseconds(arg, parts[1]);
            o.Faults.LateMaxMs = milliseconds(arg, parts[2]);
            // MIN equal to MAX is allowed and gives a fixed delay: "50:20:20" holds back about
            // half of the replies by 20 ms.
            if (o.Faults.LateMaxMs < o.Faults.LateMinMs)
                throw EOptionError(
                    QStringLiteral("--late-replies needs MIN <= MAX, got \"%1\"").arg(v));
        } else if (arg == QLatin1String("--late-seed")) {
            const QString v = value();
            bool ok = false;
            // Zero is a valid seed, so requestNumber does not fit here. The store comes before the
            // check, but the throw discards o with it.
            o.Faults.LateSeed = v.toULongLong(&ok);
            if (!ok)
                throw EOptionError(QStringLiteral("--late-seed needs a number, got \"%1\"").arg(v));
        } else if (arg == QLatin1String("--firmware-silent-at"))
            o.Faults.FirmwareSilentFromBlock = requestNumber(arg, value());
        else if (arg == QLatin1String("--garbage"))
            o.Faults.Garbage = true;
        else if (arg == QLatin1String("--paced"))
            o.Paced = true;
        else if (arg == QLatin1String("--log"))
            o.Log = true;
        else
            throw EOptionError(QStringLiteral("unknown option \"%1\"").arg(arg));
    }
    return o;
}

} // namespace pyralo
