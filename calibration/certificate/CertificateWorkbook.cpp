/*
 * Fills a spreadsheet template with the results and saves it as a new workbook. certificateCells
 * lays the results out as cell addresses and values. writeCertificateWorkbook unpacks the template
 * into memory, changes the parts concerned there, packs them all again and hands the bytes to
 * writeCertificateFile. The target is touched only in that last step, so a failure before it
 * leaves an existing file as it was.
 */
#include "CertificateWorkbook.h"

#include "CertificateFile.h"
#include "CertificateError.h"
#include "SheetXml.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <cmath>
#include <memory>
#include <string>

namespace pyralo {

namespace {

// A certificate template is a few tens of kilobytes; anything far larger is
// not one (and must not fill the memory when unpacked).
constexpr zip_uint64_t MaxPackageBytes = 64u << 20;

// One unpacked part of the package. The parts are written back in the order in which they were
// read.
struct TZipEntry {
    std::string Name;
    QByteArray Data;
};

struct ZipCloser {
    // Discarding closes the archive without writing anything back, which suits a template opened
    // read-only.
    void operator()(zip_t* z) const { zip_discard(z); }
};

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

std::vector<TZipEntry> readPackage(const QString& path) {
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> zip(
        zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error));
    if (!zip) {
        // A failed zip_open leaves no archive to ask, only a code. The text is copied into why
        // before zip_error_fini frees what it may point to.
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        const QString why = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        throw ECertificateError(
            QStringLiteral("The certificate template \"%1\" is not a workbook: %2")
                .arg(native(path), why));
    }
    std::vector<TZipEntry> entries;
    zip_uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(zip.get(), zip_uint64_t(i), 0, &st) != 0 ||
            !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_NAME))
            throw ECertificateError(
                QStringLiteral("The certificate template \"%1\" is damaged").arg(native(path)));
        const std::string name = st.name;
        if (!name.empty() && name.back() == '/')
            continue; // folders are implied by the parts' names
        // Adds up the unpacked sizes the archive declares, before memory is taken for the part.
        // The limit is for the whole package: two parts of 40 MiB pass singly, but the second one
        // is refused.
        total += st.size;
        if (total > MaxPackageBytes)
            throw ECertificateError(
                QStringLiteral("The certificate template \"%1\" is too large").arg(native(path)));
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        zip_file_t* f = zip_fopen_index(zip.get(), zip_uint64_t(i), 0);
        // A part that cannot be opened counts as -1 and so meets the same check as one that is
        // shorter than declared.
        const zip_int64_t got = f ? zip_fread(f, data.data(), st.size) : -1;
        if (f)
            zip_fclose(f);
        if (got < 0 || zip_uint64_t(got) != st.size)
            throw ECertificateError(
                QStringLiteral("The certificate template \"%1\" is damaged (%2)")
                    .arg(native(path), QString::fromStdString(name)));
        entries.push_back({name, std::move(data)});
    }
    return entries;
}

QByteArray writePackage(const std::vector<TZipEntry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer)
        throw ECertificateError(QStringLiteral("Cannot build the certificate: out of memory"));
    zip_source_keep(buffer); // we read the finished package from it after zip_close
    // The archive takes over one reference to the buffer and drops it when closed or discarded.
    // This holder owns the one added by zip_source_keep and gives it back on each way out.
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> holder(buffer, &zip_source_free);
    zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!zip)
        throw ECertificateError(QStringLiteral("Cannot build the certificate: %1")
                                    .arg(QString::fromUtf8(zip_error_strerror(&error))));
    for (const TZipEntry& e : entries) {
        // Nothing is copied here: libzip reads the bytes during zip_close, so entries must stay
        // alive and unchanged until then. The final 0 leaves the memory with the QByteArray.
        zip_source_t* part =
            zip_source_buffer(zip, e.Data.constData(), zip_uint64_t(e.Data.size()), 0);
        const zip_int64_t index =
            part ? zip_file_add(zip, e.Name.c_str(), part, ZIP_FL_ENC_UTF_8) : -1;
        // Only a successful zip_file_add takes over the part, so after a failure it has to be
        // freed here.
        if (index < 0) {
            if (part)
                zip_source_free(part);
            const QString why = QString::fromUtf8(zip_strerror(zip));
            zip_discard(zip);
            throw ECertificateError(QStringLiteral("Cannot build the certificate: %1").arg(why));
        }
        zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
    }
    // The compressing and writing happen in this call. When it fails the archive is still open, so
    // its error text is fetched first and then it is discarded.
    if (zip_close(zip) != 0) {
        const QString why = QString::fromUtf8(zip_strerror(zip));
        zip_discard(zip);
        throw ECertificateError(QStringLiteral("Cannot build the certificate: %1").arg(why));
    }
    QByteArray out;
    zip_stat_t st;
    if (zip_source_stat(buffer, &st) != 0 || zip_source_open(buffer) != 0)
        throw ECertificateError(QStringLiteral("Cannot build the certificate"));
    out.resize(qsizetype(st.size));
    const zip_int64_t got = zip_source_read(buffer, out.data(), st.size);
    zip_source_close(buffer);
    if (got < 0 || zip_uint64_t(got) != st.size)
        throw ECertificateError(QStringLiteral("Cannot build the certificate"));
    return out;
}

// The pointer leads into the vector and is no longer valid once an entry is added or erased.
TZipEntry* find(std::vector<TZipEntry>& entries, const QString& name) {
    for (TZipEntry& e : entries)
        if (QString::fromStdString(e.Name) == name)
            return &e;
    return nullptr;
}

// A value as the certificate shows it: microvolts to a tenth.
double tenth(double v) {
    // Halves go away from zero: 183.25 becomes 1832.5, then 1833, and is shown as 183.3. A value
    // such as -0.04 rounds to minus zero, which the next line turns into plain 0.
    const double r = std::round(v * 10.0) / 10.0;
    return r == 0 ? 0.0 : r; // no "-0"
}

// Fills one row per gain from firstRow on: the meter in column H, the instrument in I, the error
// in J and, for full scale only, the error in percent in K.
void addBlock(std::vector<TCertificateCell>& cells, const TCalibrationSet& set, int firstRow,
              bool fullScale) {
    const auto point = [&](int gain) -> const TCalibrationPoint& {
        return fullScale ? set[gain].FullScale : set[gain].ZeroScale;
    };
    for (int g = 0; g < int(PGACount); ++g)
        cells.push_back({QStringLiteral("H%1").arg(firstRow + g), tenth(point(g).AgilentVoltage)});
    for (int g = 0; g < int(PGACount); ++g)
        cells.push_back({QStringLiteral("I%1").arg(firstRow + g), tenth(point(g).PyraloVoltage)});
    // The errors from the numbers as shown, so the page adds up.
    for (int g = 0; g < int(PGACount); ++g) {
        const double meter = tenth(point(g).AgilentVoltage);
        // With 100.04 on the meter and 100.16 on the instrument the page shows 100.0 and 100.2, so
        // the error is 0.2; from the unrounded readings it would be 0.1. The outer rounding
        // removes the binary remainder of the subtraction.
        const double error = tenth(std::fabs(tenth(point(g).PyraloVoltage) - meter));
        cells.push_back({QStringLiteral("J%1").arg(firstRow + g), error});
        // Percent of the meter's reading, to three decimals: an error of 0.3 at 18000.0 gives
        // 1.67, which rounds to 2 and becomes 0.002. A meter reading of 0 has no percentage, so
        // NaN is passed on instead of a division by zero.
        if (fullScale)
            cells.push_back(
                {QStringLiteral("K%1").arg(firstRow + g),
                 meter == 0 ? std::nan("") : std::round(error / std::fabs(meter) * 1e5) / 1e3});
    }
}

} // namespace

// The first folder that holds the template wins. If none does, the path in the last folder is
// returned, so that the error about a missing template can name a place. An empty list gives an
// empty path.
QString certificateTemplateIn(const QStringList& folders) {
    QString path;
    for (const QString& folder : folders) {
        path = QDir(folder).filePath(QLatin1String(CertificateTemplateName));
        if (QFileInfo(path).isFile())
            break;
    }
    return path;
}

QString defaultCertificateTemplate() {
#ifndef PYRALO_DATA_DIR
#error "PYRALO_DATA_DIR must come from the build (the installation's data folder)"
#endif
    // The program's own folder comes first, so a template beside the program is preferred to the
    // installed one.
    return certificateTemplateIn(
        {QCoreApplication::applicationDirPath(), QStringLiteral(PYRALO_DATA_DIR)});
}

std::vector<TCertificateCell> certificateCells(const TCalibrationResults& results,
                                               const QString& name) {
    std::vector<TCertificateCell> cells;
    // 5 March 2024 ends up as the number 45356 in D14. Date fields that make no real day give an
    // invalid QDate, and the cell then gets an empty text.
    const QDate day(results.Date.Year, results.Date.Mon, results.Date.Day);
    cells.push_back({QStringLiteral("D2"), name});
    cells.push_back({QStringLiteral("D8"), results.DeviceName});
    cells.push_back({QStringLiteral("D11"), results.SerialNumber});
    // A date number (days since 30 December 1899) shown by the cell's format.
    if (day.isValid())
        cells.push_back({QStringLiteral("D14"), double(QDate(1899, 12, 30).daysTo(day))});
    else
        cells.push_back({QStringLiteral("D14"), QString()});
    cells.push_back({QStringLiteral("D17"), QStringLiteral(" 23+/-5\u00b0C")});
    cells.push_back({QStringLiteral("D19"), QStringLiteral(" 60+/-30%")});
    cells.push_back({QStringLiteral("D30"), results.Operator});
    cells.push_back({QStringLiteral("H6"), results.Meter.SerialNumber});
    cells.push_back({QStringLiteral("K6"), results.Meter.CalibrationDocument});
    // These first rows follow the layout of the template. The two as-found blocks must also stay
    // inside the range that writeCertificateWorkbook clears.
    addBlock(cells, results.AsFound, 13, false);
    addBlock(cells, results.AsFound, 25, true);
    addBlock(cells, results.AsLeft, 44, false);
    addBlock(cells, results.AsLeft, 56, true);
    return cells;
}

void writeCertificateWorkbook(const QString& templatePath, const QString& target,
                              const std::vector<TCertificateCell>& cells, bool clearAsReceived) {
    if (!QFileInfo(templatePath).isFile())
        throw ECertificateError(
            QStringLiteral("Certificate template missing: %1").arg(native(templatePath)));
    std::vector<TSheetCell> sheetCells;
    for (const TCertificateCell& c : cells) {
        const auto at = parseCellAddress(c.Ref);
        if (!at)
            throw ECertificateError(QStringLiteral("No such cell: %1").arg(c.Ref));
        sheetCells.push_back({*at, c.Value});
    }
    std::vector<TZipEntry> entries = readPackage(templatePath);
    TZipEntry* workbook = find(entries, QStringLiteral("xl/workbook.xml"));
    TZipEntry* rels = find(entries, QStringLiteral("xl/_rels/workbook.xml.rels"));
    if (!workbook || !rels)
        throw ECertificateError(QStringLiteral("The certificate template \"%1\" is not a workbook")
                                    .arg(native(templatePath)));
    // The sheet is looked up by its name through the workbook's relationships, because the file
    // name of its part is not tied to the sheet's name.
    const QString sheetPath =
        sheetPartPath(workbook->Data, rels->Data, QLatin1String(CertificateSheetName));
    TZipEntry* sheet = find(entries, sheetPath);
    if (!sheet)
        throw ECertificateError(
            QStringLiteral("The certificate template is damaged: %1 is missing").arg(sheetPath));
    // G8 to L31 takes in the rows where the as-found blocks start, 13 and 25. The meter's cells in
    // row 6 and the as-left blocks from row 44 on lie outside it.
    std::optional<TCellRange> clear;
    if (clearAsReceived)
        clear = TCellRange{*parseCellAddress(QStringLiteral("G8")),
                           *parseCellAddress(QStringLiteral("L31"))};
    // sheet and workbook point into entries, so they have to be used before the erase below moves
    // the parts.
    sheet->Data = writeSheetCells(sheet->Data, sheetCells, clear);
    workbook->Data = askFullRecalculation(workbook->Data);
    // The calculation chain lists the cells that hold formulas and may disagree with the sheet
    // once cells were overwritten. It is an optional part that spreadsheet programs build again,
    // but its relationship and content type must go with it, or the package would refer to a part
    // it does not have.
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->Name != "xl/calcChain.xml")
            continue;
        entries.erase(it);
        // (erase moved the entries: find the parts again)
        if (TZipEntry* r = find(entries, QStringLiteral("xl/_rels/workbook.xml.rels")))
            r->Data = withoutCalcChainRelationship(r->Data);
        if (TZipEntry* types = find(entries, QStringLiteral("[Content_Types].xml")))
            types->Data = withoutCalcChainContentType(types->Data);
        // The erase has made the iterator invalid, so the loop must end here.
        break;
    }
    const QByteArray package = writePackage(entries);
    writeCertificateFile(target, package);
}

} // namespace pyralo
