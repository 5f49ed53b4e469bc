#include "RegistrationExport.h"

#include <QFileInfo>

namespace pyralo {

TExportFormat ExportFormatFor(const QString& FileName) {
    const QString name = QFileInfo(FileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot).toUpper();
    if (extension == QLatin1String(".XLS"))
        return TExportFormat::Xls;
    if (extension == QLatin1String(".XLSX"))
        return TExportFormat::Xlsx;
    return TExportFormat::Csv;
}

void ExportData(const TParser& Parser, const QString& FileName, const TExportIdentity& Identity) {
    switch (ExportFormatFor(FileName)) {
    case TExportFormat::Xls: return ExportDataXls(Parser, FileName, Identity);
    case TExportFormat::Xlsx: return ExportDataXlsx(Parser, FileName, Identity);
    case TExportFormat::Csv: return ExportDataCSV(Parser, FileName, Identity);
    }
}

} // namespace pyralo
