/*
 * Runs the calibrate command: turns its arguments into a checked set, opens the voltage generator,
 * connects the multimeter and drives one TCalibrationRun from start to finish or abort. Instrument
 * data blocks arrive through the link's callbacks and meter readings through TMeterFeed; both end
 * up in the run, which answers with signals. Those signals fill local variables and print progress
 * on err, while out gets just the final result. TStopSignals is looked at after each wait, because
 * a signal may come before the run can be aborted. The devices have to be ready before run.start,
 * and the callbacks on the link must be removed before the run is destroyed.
 */
#include "CalibrateCommand.h"

#include "AgilentHandler.h"
#include "AgilentMeters.h"
#include "AppPaths.h"
#include "CalibrationRun.h"
#include "CalibrationTexts.h"
#include "dmComms.h"
#include "dmGlobalData.h"
#include "dmVG.h"
#include "HidDevices.h"
#include "HidTransport.h"
#include "RunCertificate.h"
#include "StabilityWait.h"
#include "StopSignals.h"
#include "VGWords.h"
#include "CalibrationFacts.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <optional>

namespace pyralo::cli {

namespace {

// What Parse hands on: Operator is not empty and MeterIntervalMs lies within 10 to 60000. An empty
// MetersFile means the list at the system configuration path, and an empty Printer is passed on as
// it is.
struct TCalibrateArguments {
    TAgilent Meter;
    QString Operator;
    QString Printer;
    bool NewFromFactory = false;
    int MeterIntervalMs = 500;
    bool Json = false;
    QString MetersFile;
    QString OutFolder; // empty: the registrations folder the window uses
};

// Walks the words after the command name, which is c[0]. An option given twice keeps its last
// value, and the required ones are checked after the loop, so their order does not matter.
TCalibrateArguments Parse(const TCliOptions& o) {
    TCalibrateArguments a;
    a.Json = o.Json;
    bool haveMeter = false;
    const QStringList& c = o.Command;
    for (qsizetype i = 1; i < c.size(); ++i) {
        const QString& arg = c[i];
        auto value = [&]() -> QString {
            if (i + 1 >= c.size())
                throw EUsageError(arg.toStdString() + " needs a value");
            // Moves the loop's own index, so the value is not read as the next option. arg still
            // refers to the option's element, which is why error texts name the option and not its
            // value.
            return c[++i];
        };
        if (arg == QLatin1String("--json")) {
            // The flag may also have been set already by the general options; either place turns
            // JSON on.
            a.Json = true;
        } else if (arg == QLatin1String("--new-from-factory")) {
            a.NewFromFactory = true;
        } else if (arg == QLatin1String("--meter")) {
            try {
                a.Meter = ParseMeterAddress(value());
            } catch (const std::invalid_argument& e) {
                // A malformed address is reported as a usage error, like every other bad argument
                // here.
                throw EUsageError(e.what());
            }
            haveMeter = true;
        } else if (arg == QLatin1String("--operator")) {
            // Trimmed first, so a name made of blanks counts as missing in the check below.
            a.Operator = value().trimmed();
        } else if (arg == QLatin1String("--meters")) {
            a.MetersFile = value();
        } else if (arg == QLatin1String("--out")) {
            a.OutFolder = value();
            // An empty folder is refused because CertificateFolder reads empty as "not given" and
            // would file the certificate elsewhere without a word.
            if (a.OutFolder.isEmpty())
                throw EUsageError("--out needs a folder");
        } else if (arg == QLatin1String("--printer")) {
            a.Printer = value();
        } else if (arg == QLatin1String("--meter-interval")) {
            bool ok = false;
            a.MeterIntervalMs = value().toInt(&ok);
            // Both ends are allowed: 10 and 60000 pass, 9 and 60001 do not. Text such as "500ms"
            // fails the conversion and leaves ok false.
            if (!ok || a.MeterIntervalMs < 10 || a.MeterIntervalMs > 60000)
                throw EUsageError("--meter-interval takes milliseconds from 10 to 60000");
        } else {
            throw EUsageError("calibrate: unknown argument " + arg.toStdString());
        }
    }
    // A flag of its own records that the option was seen, so the check does not depend on what a
    // default TAgilent holds.
    if (!haveMeter)
        throw EUsageError("calibrate needs --meter HOST[:PORT]");
    // The certificate names who calibrated; a run without a name is not traceable.
    if (a.Operator.isEmpty())
        throw EUsageError("calibrate needs --operator NAME");
    return a;
}

// Where the window would put the certificate: its registrations folder, so a
// run from a script files its certificate beside the window's ones. Without
// that preference, the program's own folder.
QString CertificateFolder(const TCalibrateArguments& a) {
    if (!a.OutFolder.isEmpty())
        return a.OutFolder;
    // Stays empty when the preference gives nothing, and that selects the program's folder below.
    QString folder;
    TGlobalData().RecallAdvDirectoryEdit(QStringLiteral("adeDefaultRegistrationsFolder"), folder);
    return folder.isEmpty() ? AppFilesPath() : folder;
}

QJsonObject PointJson(const TCalibrationPoint& p) {
    return QJsonObject{{"meter_uV", p.AgilentVoltage},
                       {"instrument_uV", p.PyraloVoltage},
                       {"counts", p.RawCounts}};
}

// One row per gain, in the order of the TPGA values; the same number indexes the set, so the names
// and points stay paired.
QJsonArray PointsJson(const TCalibrationSet& set) {
    QJsonArray rows;
    for (int g = 0; g < static_cast<int>(PGACount); ++g)
        rows.append(QJsonObject{{"gain", QString::fromStdString(gainName(static_cast<TPGA>(g)))},
                                {"zero", PointJson(set[g].ZeroScale)},
                                {"full_scale", PointJson(set[g].FullScale)}});
    return rows;
}

// A step that did not succeed becomes JSON null, so its key is still in the document and a path
// there means that the step reported success.
QJsonValue written(const TCertificateStep& step) {
    return step.Ok ? QJsonValue(step.Path) : QJsonValue();
}

QString Micro(double v) {
    return QString::fromStdString(fixedText(v, 2, 9));
}

// The progress line without its changing sample count, so that it is printed
// when what the run waits for changes, not at every sample.
QString WithoutCounts(QString text) {
    // Compiled once and kept. The leading blank belongs to the match, so texts ending in " (3 of
    // 20)" and " (4 of 20)" both shrink to the same text with no blank left at the end.
    static const QRegularExpression counts(QStringLiteral(" \\(\\d+ of \\d+\\)"));
    return text.remove(counts);
}

// Owns the meter's handler and passes its readings and failures to the run. The run is the context
// object of both connections, so Qt drops them when it is destroyed; the feed keeps no pointer to
// it.
class TMeterFeed {
public:
    TMeterFeed(TCalibrationRun& run, const TCalibrateArguments& a) {
        FHandler.SetPeriod(a.MeterIntervalMs);
        QObject::connect(&FHandler, &TAgilentHandler::OnNewRealtimeData, &run,
                         [&run](TAgilentRealtime r) { run.meterReading(r.MeasuredResult); });
        QObject::connect(
            &FHandler, &TAgilentHandler::OnNewAgilentStatus, &run, [&run](TAgilentStatus s) {
                // The meter is the reference: a run without it cannot go on.
                if (s == htNoContact || s == htUnexpectedDisconnect)
                    run.abort(QStringLiteral("Multimeter: %1; the calibration was aborted.")
                                  .arg(AgilentStatusText(s)));
            });
    }
    TAgilentHandler& handler() { return FHandler; }

private:
    TAgilentHandler FHandler;
};

// Connects to the meter; throws with the meter's text when it cannot. A stop
// signal ends the wait (the caller looks at it).
void ConnectMeter(TAgilentHandler& handler, const TAgilent& meter, TStopSignals& stop) {
    // Both connections below use this loop as their context. They end when the function returns,
    // so the lambda cannot touch failure or wait after these are gone.
    QEventLoop wait;
    QString failure;
    QObject::connect(&stop, &TStopSignals::stopRequested, &wait, &QEventLoop::quit);
    QObject::connect(&handler, &TAgilentHandler::OnStateChange, &wait,
                     [&](agilent::TConnectionState s) {
                         if (s == agilent::csConnected) {
                             wait.quit();
                         } else if (s == agilent::csConnectFailed) {
                             failure = ConnectionStateText(s);
                             wait.quit();
                         }
                     });
    // Called after the signals are connected, so a state change during the attempt is seen.
    handler.Connect(meter);
    // A stop that came before the connection above would not quit this loop, so the recorded
    // signal is checked before waiting.
    if (!stop.Received())
        wait.exec();
    if (stop.Received())
        return;
    // An empty text means the wait ended with csConnected; the display line and online mode are
    // set for that case alone.
    if (!failure.isEmpty())
        throw std::runtime_error(
            QStringLiteral("Multimeter %1: %2").arg(meter.Hostname, failure).toStdString());
    handler.SetDisplayLine(QStringLiteral("CALIBRATION"));
    handler.SetOnline(true);
}

// The certificate names the meter by its serial number and its own calibration
// document: taken from the meters file when the address is listed there.
TAgilent IdentifyMeter(const TCalibrateArguments& a) {
    // A meters file named by the user must exist, while a missing default list just means that no
    // entry matches.
    const TAgilentList list = a.MetersFile.isEmpty() ? ReadAgilentList(SystemConfigPath())
                                                     : ReadAgilentFile(a.MetersFile);
    if (!a.MetersFile.isEmpty() && !list.FileFound)
        throw std::runtime_error(list.Problem().toStdString());
    // The first entry with the same host, in any letter case, and the same port wins: "METER1"
    // finds "meter1", but not on another port. Without a match the certificate gets the bare
    // address from the command line.
    for (const TAgilent& m : list.Meters)
        if (m.Hostname.compare(a.Meter.Hostname, Qt::CaseInsensitive) == 0 &&
            m.Port == a.Meter.Port)
            return m;
    return a.Meter;
}

QString StoppedText(int signal) {
    return QStringLiteral("Stopped by %1; the calibration was aborted.")
        .arg(QString::fromLatin1(TStopSignals::Name(signal)));
}

} // namespace

bool IsCalibrateCommand(const TCliOptions& o) {
    // value(0) yields an empty string for an empty command list, so having no command at all is
    // simply false.
    return o.Command.value(0) == QLatin1String("calibrate");
}

// Parses for the exceptions alone, so wrong arguments can be reported before any device is
// touched. RunCalibrateCommand parses again and does not rely on this call.
void ValidateCalibrateCommand(const TCliOptions& o) {
    (void)Parse(o);
}

// Returns 0 when the factors are stored and the certificate is made, 1 when the run or the
// certificate failed, and a signal's exit status when stopped. Problems found before the run
// starts are thrown as exceptions, except for a stop.
int RunCalibrateCommand(TCommsData& link, const TCliOptions& o, const TLaboratory& laboratory,
                        QTextStream& out, QTextStream& err) {
    const TCalibrateArguments a = Parse(o);
    // Done before the generator is opened, so an unreadable meters file ends the command with the
    // hardware untouched. The result goes into the certificate; the connection itself uses the
    // address from the arguments.
    const TAgilent meterIdentity = IdentifyMeter(a);
    // From here on the generator and the instrument are touched: Ctrl-C,
    // SIGTERM and SIGHUP end the run the way every ending does, then the
    // program exits with 128 + the signal's number.
    TStopSignals stop;

    // The generator: unattended, so there is no operator to set it by hand.
    const QString spec = GeneratorTransportSpec();
    TVGData generator(spec, MakeHidEnumeratorFor(spec, VG_VENDOR_ID, VG_PRODUCT_ID));
    // Set before FindVG, so that a request for manual help at any later point ends in an error and
    // not in a wait for someone to answer.
    generator.AskOperator = [](const QString& text) {
        throw EVGError(QStringLiteral("No voltage generator: cannot \"%1\" unattended.").arg(text));
    };
    QString generatorError;
    // Keeps the latest error text, which the failure of Open below reports in place of its general
    // sentence.
    generator.OnError = [&](const QString& m) { generatorError = m; };
    generator.FindVG();
    if (!generator.Connected())
        throw std::runtime_error("No voltage generator found (USB 07A0:1025).");
    if (!generator.Open())
        throw std::runtime_error(
            generatorError.isEmpty()
                ? std::string("The voltage generator could not be initialised.")
                : generatorError.toStdString());
    // Stopped before the run began: the generator was only switched off (on attach).
    const auto stoppedEarly = [&] {
        // Received() is both the flag and the signal's number: SIGTERM, 15, gives exit status 143.
        err << StoppedText(stop.Received()) << '\n' << NothingStoredText << '\n';
        return TStopSignals::ExitStatus(stop.Received());
    };
    if (stop.Received())
        return stoppedEarly();

    TCalibrationRun run(link, generator);
    TRunCertificate certificate(CertificateFolder(a), a.Printer, laboratory);
    run.setCertificateMaker(&certificate);
    RecordCalibrationEvents(run);
    link.OnCommsDatablock = [&run](TCommsData*, TBlockBuffer& block, int count) {
        run.handleDatablock(block.data(), count);
    };
    // A lost port ends the run at once, not only when the samples stay away.
    link.OnStatusChange = [&run](TCommsData* l) {
        if (!l->Connected())
            run.linkLost();
    };
    // The link belongs to the caller and outlives this function, but its callbacks hold a
    // reference to run. Declared after run, this guard is destroyed before it, on a return as well
    // as on an exception.
    struct Unhook {
        TCommsData& l;
        ~Unhook() {
            l.OnCommsDatablock = nullptr;
            l.OnStatusChange = nullptr;
        }
    } unhook{link};

    TMeterFeed meter(run, a);
    ConnectMeter(meter.handler(), a.Meter, stop);
    if (stop.Received()) {
        meter.handler().Stop();
        return stoppedEarly();
    }

    QEventLoop loop;
    // Starts as Failed, so that nothing but a finished signal reporting success can lead to the
    // result output.
    TRunEnd end = TRunEnd::Failed;
    QString endMessage;
    std::optional<TCertificateFiles> files;
    QString certificateError;
    QString lastWait;
    QObject::connect(&run, &TCalibrationRun::waitingChanged, &loop, [&](const QString& text) {
        const QString shown = WithoutCounts(text);
        if (!shown.isEmpty() && shown != lastWait)
            err << shown << Qt::endl;
        // Also stored when empty, so the same wait is announced again after a pause without one.
        lastWait = shown;
    });
    // A point that waits long says, once a minute, which limit holds it.
    qint64 unmetShownMinutes = 0;
    QObject::connect(&run, &TCalibrationRun::stepChanged, &loop, [&] { unmetShownMinutes = 0; });
    QObject::connect(&run, &TCalibrationRun::meterTaken, &loop, [&] {
        // Whole intervals, rounded down: readings between 60 and 119 seconds all give 1, and just
        // the first of them gets past the check below. A new step sets the shown count back to 0.
        const qint64 minutes = run.pointElapsedMs() / UnmetLimitsAfterMs;
        if (!run.running() || minutes <= unmetShownMinutes)
            return;
        // Counted before the text is looked at, so a minute with no unmet limit is used up and the
        // next line comes a minute later at the earliest.
        unmetShownMinutes = minutes;
        const QString unmet = run.unmetLimits();
        if (!unmet.isEmpty())
            err << QString::fromStdString(pointElapsedText(run.pointElapsedMs()))
                << " at this point; " << unmet << Qt::endl;
    });
    QObject::connect(&run, &TCalibrationRun::pointRecorded, &loop,
                     [&](TCalibrationCycle c, TPGA g, bool zero, const TCalibrationPoint& p) {
                         err << (c == ccBefore ? "as found " : "as left ")
                             << QString::fromStdString(gainName(g))
                             << (zero ? " zero" : " full scale") << ": meter "
                             << Micro(p.AgilentVoltage) << " uV, instrument "
                             << Micro(p.PyraloVoltage) << " uV" << Qt::endl;
                     });
    QObject::connect(&run, &TCalibrationRun::factorsStored, &loop,
                     [&](const TCalibrationSettings&) { err << "factors stored" << Qt::endl; });
    QObject::connect(&run, &TCalibrationRun::stepFailed, &loop, [&](const QString& m) {
        err << m << " (retried at the next stable reading)" << Qt::endl;
    });
    // files stays without a value until this signal comes, and the output below takes that as "no
    // certificate made".
    QObject::connect(&run, &TCalibrationRun::certificateMade, &loop,
                     [&](const TCertificateFiles& f) { files = f; });
    QObject::connect(&run, &TCalibrationRun::certificateFailed, &loop,
                     [&](const QString& m) { certificateError = m; });
    QObject::connect(&run, &TCalibrationRun::finished, &loop, [&](TRunEnd e, const QString& m) {
        end = e;
        endMessage = m;
        loop.quit();
    });
    QObject::connect(&stop, &TStopSignals::stopRequested, &run,
                     [&](int signal) { run.abort(StoppedText(signal)); });
    TCalibrationSetup setup;
    setup.Operator = a.Operator;
    setup.Printer = a.Printer;
    setup.NewFromFactory = a.NewFromFactory;
    setup.Meter = meterIdentity;
    // An empty text means the run has started; otherwise it holds the reason. A refusal during
    // which a signal came is reported as a stop, not thrown as an error.
    const QString refused = run.start(setup);
    if (!refused.isEmpty()) {
        meter.handler().Stop();
        if (stop.Received()) {
            err << refused << '\n';
            return stoppedEarly();
        }
        throw std::runtime_error(refused.toStdString());
    }
    // A signal while the start waited for the devices found nothing running yet.
    if (stop.Received())
        run.abort(StoppedText(stop.Received()));
    // An abort just above may already have ended the run. Its quit would then have come before
    // exec, which does not remember it, and the loop would wait for good.
    if (run.running())
        loop.exec();
    meter.handler().Stop();
    // A stop that came after success is not handled here: the results are still printed, and the
    // signal decides the exit status at the end.
    if (stop.Received() && end != TRunEnd::Succeeded) {
        err << endMessage << '\n';
        return TStopSignals::ExitStatus(stop.Received());
    }
    if (end != TRunEnd::Succeeded) {
        err << endMessage << '\n';
        return 1;
    }

    const TCalibrationRecord& r = run.record();
    if (a.Json) {
        QJsonArray factors;
        for (int g = 0; g < static_cast<int>(PGACount); ++g)
            factors.append(
                QJsonObject{{"gain", QString::fromStdString(gainName(static_cast<TPGA>(g)))},
                            {"offset", r.FactorsAsLeft.Calibrations[g].Offset},
                            {"span", r.FactorsAsLeft.Calibrations[g].Span}});
        QJsonObject doc{{"factors", factors},
                        {"as_found", PointsJson(r.AsFound)},
                        {"as_left", PointsJson(r.AsLeft)},
                        // What was written, also when a later certificate step failed.
                        {"certificate", written(certificate.lastReport().Xlsx)},
                        {"pdf", written(certificate.lastReport().Pdf)},
                        {"json", written(certificate.lastReport().Json)},
                        {"dcc", written(certificate.lastReport().Dcc)},
                        {"print_job", files && !files->PrintJob.isEmpty()
                                          ? QJsonValue(files->PrintJob)
                                          : QJsonValue()}};
        out << QJsonDocument(doc).toJson(QJsonDocument::Compact) << '\n';
    } else {
        for (int g = 0; g < static_cast<int>(PGACount); ++g) {
            const TCalibrationLine& f = r.AsFound[g];
            const TCalibrationLine& l = r.AsLeft[g];
            out << QString::fromStdString(gainName(static_cast<TPGA>(g))) << "\toffset "
                << r.FactorsAsLeft.Calibrations[g].Offset << "\tspan "
                << r.FactorsAsLeft.Calibrations[g].Span << "\tas found zero "
                << Micro(f.ZeroScale.AgilentVoltage) << '/' << Micro(f.ZeroScale.PyraloVoltage)
                << " uV, full scale " << Micro(f.FullScale.AgilentVoltage) << '/'
                << Micro(f.FullScale.PyraloVoltage) << " uV\tas left zero "
                << Micro(l.ZeroScale.AgilentVoltage) << '/' << Micro(l.ZeroScale.PyraloVoltage)
                << " uV, full scale " << Micro(l.FullScale.AgilentVoltage) << '/'
                << Micro(l.FullScale.PyraloVoltage) << " uV\n";
        }
        // The text output lists files only when the whole certificate was made, whereas the JSON
        // above shows each step that succeeded.
        if (files) {
            out << "certificate " << files->Workbook << '\n';
            if (!files->Pdf.isEmpty())
                out << "pdf " << files->Pdf << '\n';
            if (!files->Dcc.isEmpty())
                out << "dcc " << files->Dcc << '\n';
            if (!files->PrintJob.isEmpty())
                out << "printed on " << a.Printer << ", job " << files->PrintJob << '\n';
        }
    }
    // Sends the results out before the notices that follow on err.
    out.flush();
    if (const QString notice = missingLaboratoryText(certificate.lastReport().MissingLaboratory);
        certificate.lastReport().Dcc.Ok && !notice.isEmpty())
        err << notice << '\n';
    if (!certificateError.isEmpty()) {
        // The factors are stored; only the certificate is missing.
        err << "The factors are stored, but the certificate failed: " << certificateError << '\n';
        // The hint needs the JSON file as its input, so it is left out when that step did not
        // succeed.
        if (certificate.lastReport().Json.Ok)
            err << "Make it again with: pyralo2-cli certificate " << certificate.lastReport().Json.Path
                << '\n';
    }
    // A signal that came after the last step stopped nothing; it still ends
    // the program as a signal does.
    if (stop.Received()) {
        err << "Stopped by " << TStopSignals::Name(stop.Received())
            << " after the calibration was complete." << '\n';
        // Takes precedence over a failed certificate, whose message has been printed by now.
        return TStopSignals::ExitStatus(stop.Received());
    }
    return certificateError.isEmpty() ? 0 : 1;
}

} // namespace pyralo::cli
