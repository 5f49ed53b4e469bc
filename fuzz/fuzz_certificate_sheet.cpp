// Feeds arbitrary bytes to the certificate's template parts, as a lab's own
// template could hold them: the sheet the cells are written into (with a range
// cleared), the workbook and its relationships that name the sheet's part.
#include "CertificateError.h"
#include "SheetXml.h"

#include <QByteArray>

using namespace pyralo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::vector<TSheetCell> cells = {{{4, 2}, QStringLiteral("ZU-1-20240305")},
                                           {{8, 13}, 1200000.0},
                                           {{9, 62}, -0.1},
                                           {{1, 1}, QString()}};
    try {
        (void)writeSheetCells(bytes, cells, TCellRange{{7, 8}, {12, 31}});
    } catch (const ECertificateError&) {
    }
    try {
        (void)sheetPartPath(bytes, bytes, QStringLiteral("Sheet1"));
    } catch (const ECertificateError&) {
    }
    try {
        (void)askFullRecalculation(bytes);
    } catch (const ECertificateError&) {
    }
    for (auto* drop : {&withoutCalcChainRelationship, &withoutCalcChainContentType}) {
        try {
            (void)drop(bytes);
        } catch (const ECertificateError&) {
        }
    }
    (void)parseCellAddress(QString::fromUtf8(bytes.left(16)));
    return 0;
}
