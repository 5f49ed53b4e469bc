// CSV layout: per registration five labelled header lines, the channel table,
// an empty line, the column headings, one line per time step and an empty line;
// then, when asked for, the totals' block (TotalsLayout.h).
#include "AnsiText.h"
#include "AtomicReplace.h"
#include "CsvFormat.h"
#include "RegistrationExport.h"
#include "TotalsLayout.h"

#include <QFile>

#include <functional>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace pyralo {

namespace {

constexpr qsizetype FlushSize = 4 << 20;
constexpr int LabelWidth = 32;

class TCsvWriter {
public:
    TCsvWriter(QFile& file, const QString& target) : FFile(file), FTarget(target) {
        FBuffer.reserve(FlushSize + 4096);
    }

    void text(const QString& s) { AppendWindows1252(FBuffer, s); }
    void ascii(const char* s) { FBuffer.append(s); }
    void field(const QString& s) { text(CsvField(s)); }
    void totals(const TTotals& totals) {
        AppendTotalsCsv(FBuffer, totals);
        if (FBuffer.size() >= FlushSize)
            flush();
    }
    void endLine() {
        FBuffer.append("\r\n");
        if (FBuffer.size() >= FlushSize)
            flush();
    }
    // "Label<blanks>, value": the blank before the value belongs to the field,
    // so a value that must be quoted is quoted together with it.
    void labelLine(const QString& label, const QString& value) {
        text(label.leftJustified(LabelWidth, QLatin1Char(' ')));
        ascii(",");
        field(QLatin1Char(' ') + value);
        endLine();
    }
    // Data rows are spelled in place in the buffer: a year of one-minute steps
    // is over ten million values, and a string per value cost most of the time.
    void dataRow(TDateTime time, const std::vector<double>& values) {
        const qsizetype used = FBuffer.size();
        const qsizetype room = qsizetype(CsvDateTimeMaxChars + 2 +
                                         values.size() * (1 + CsvMeasuredValueMaxChars));
        FBuffer.resize(used + room);
        char* const begin = FBuffer.data() + used;
        char* out = WriteCsvDateTime(begin, time);
        for (double v : values) {
            *out++ = ',';
            out = WriteCsvMeasuredValue(out, v);
        }
        *out++ = '\r';
        *out++ = '\n';
        FBuffer.resize(used + (out - begin));
        if (FBuffer.size() >= FlushSize)
            flush();
    }
    void flush() {
        // Straight to the descriptor: QFile reports a full disk as "Unknown error".
        const char* data = FBuffer.constData();
        qsizetype left = FBuffer.size();
        while (left > 0) {
            const ssize_t written = ::write(FFile.handle(), data, static_cast<size_t>(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                throw EExportError(QStringLiteral("Cannot write \"%1\": %2")
                                       .arg(FTarget, QString::fromLocal8Bit(std::strerror(written < 0 ? errno : EIO))));
            data += written;
            left -= written;
        }
        FBuffer.resize(0); // keeps the capacity for the next block
    }

private:
    QFile& FFile;
    QString FTarget; // the name the user knows, not the temporary file's
    QByteArray FBuffer;
};

QString heading(TSensorType channel) {
    const QString title = ChannelTitle(channel);
    if (channel == stPulse)
        return title;
    return QStringLiteral("%1 Min., %1 Average, %1 Max,").arg(title);
}

void writeRegistration(TCsvWriter& w, const TExportPiece& piece, const TExportIdentity& identity,
                       const TExportSettings& settings) {
    const TMeasurementSerie& serie = *piece.Serie;
    using namespace ExportLabels;
    const TRegistrationHeader& h = serie.Header();
    w.labelLine(Start, CsvDateTime(settings.Shifted(serie.StartDateTime())));
    w.labelLine(Interval, QString::number(h.Interval));
    w.labelLine(ChannelCount, QString::number(serie.ActiveChannelCount()));
    w.labelLine(ExportLabels::PyraloSerial, CsvInstrumentText(identity.PyraloSerial));
    w.labelLine(ExportLabels::PyraloCalibrated, identity.PyraloCalibrated);

    for (const QString& label : {SensorModel, SerialNumber, Sensitivity, CalibratedOn})
        w.text(label + QLatin1Char(','));
    w.text(MeasuredUnits);
    w.endLine();

    for (const TChannelDescription& d : DescribeChannels(serie)) {
        w.field(CsvInstrumentText(d.Model));
        w.ascii(",");
        w.field(CsvInstrumentText(d.SerialNumber));
        w.ascii(",");
        w.field(d.Sensitivity);
        w.ascii(",");
        if (d.HasCalibrationDate)
            w.text(CsvDate(d.CalibrationDate));
        w.ascii(",");
        w.field(CsvInstrumentText(d.Unit));
        w.endLine();
    }
    w.endLine();

    w.text(Time + QLatin1Char(','));
    for (TSensorType k : serie.ChannelOrder())
        w.text(heading(k));
    w.endLine();

    std::vector<double> values;
    for (size_t step = piece.FirstStep, end = piece.FirstStep + piece.StepCount; step < end;
         ++step) {
        StepValues(serie, step, values);
        w.dataRow(settings.Shifted(serie.StepEnd(step)), values);
    }
    w.endLine();
}

void writeCsvFile(const QString& FileName, const std::function<void(TCsvWriter&)>& fill) {
    ReplaceFileAtomically(FileName, [&](const QString& tempPath) {
        QFile file(tempPath);
        // Unbuffered, so a write error (a full disk) surfaces with its own reason.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            throw EExportError(
                QStringLiteral("Cannot create \"%1\": %2").arg(FileName, file.errorString()));
        try {
            TCsvWriter writer(file, FileName);
            fill(writer);
            writer.flush();
        } catch (const EExportError&) {
            throw;
        } catch (const std::exception& e) {
            throw EExportError(QStringLiteral("Cannot export to \"%1\": %2")
                                   .arg(FileName, QString::fromStdString(e.what())));
        }
        file.close();
        if (file.error() != QFileDevice::NoError)
            throw EExportError(
                QStringLiteral("Cannot write \"%1\": %2").arg(FileName, file.errorString()));
    });
}

} // namespace

void ExportDataCSV(const TParser& Parser, const QString& FileName, const TExportIdentity& Identity,
                   const TExportSelection& Selection, const TExportSettings& Settings) {
    // Worked out before the file is touched: a selection of nothing leaves it alone.
    const std::vector<TExportPiece> pieces = SelectExportPieces(Parser, Selection);
    const std::optional<TTotals> totals = ExportedTotals(pieces, Settings);
    writeCsvFile(FileName, [&](TCsvWriter& writer) {
        for (const TExportPiece& piece : pieces)
            writeRegistration(writer, piece, Identity, Settings);
        if (totals)
            writer.totals(*totals);
    });
}

void ExportTotalsCSV(const TTotals& Totals, const QString& FileName) {
    writeCsvFile(FileName, [&](TCsvWriter& writer) { writer.totals(Totals); });
}

} // namespace pyralo
