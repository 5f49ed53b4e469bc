// The printer question of "Print": the printers CUPS knows, its default one chosen
// beforehand, OK prints on the chosen one. A plain list instead of Qt's print
// dialog: only the printer is asked, and the names are CUPS's own, the same as the
// certificate's printer list and lpstat show.
#pragma once

#include <QDialog>
#include <QStringList>

#include <optional>

class QListWidget;
class QListWidgetItem;

namespace pyralo {

class TChoosePrinterForm : public QDialog {
    Q_OBJECT
public:
    explicit TChoosePrinterForm(QWidget* parent = nullptr);

    // preselected (CUPS's default) is marked as the default and chosen; when it is
    // not among printers, the first line is.
    void SetPrinters(const QStringList& printers, const QString& preselected);
    // The chosen printer's name; nothing when no line is chosen.
    std::optional<QString> SelectedPrinter() const;

    QListWidget* lbPrinters = nullptr;
};

} // namespace pyralo
