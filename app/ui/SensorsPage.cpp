/*
 * Shows the sensor definitions in an editable grid and moves the whole table between that grid,
 * XML files and the instrument. The table model holds the rows; the delegate supplies cell editors
 * and marks faulty cells, and the label below the grid shows why an entry was refused. Saving and
 * the navigator buttons first store a cell still being edited, so that they work on what the user
 * sees. The link is fetched through a function at each transfer, and after a transfer the page
 * calls FSetAllowances so that the window can update what is allowed.
 */
#include "SensorsPage.h"

#include "dmComms.h"
#include "RecordFacts.h"
#include "SensorFile.h"
#include "SensorTransfer.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace pyralo {

namespace {

// A cell holding a value the instrument would refuse.
QBrush FaultBrush() {
    return QColor(0xf5, 0xb7, 0xb1);
}

// Every cell of the grid: a value the instrument would refuse is marked; the
// "Scalar" column picks from the prefixes; a number cell takes digits only
// (and a sign where the field has one) and says so when a key is refused.
class TSensorCellDelegate : public QStyledItemDelegate {
public:
    // The refused callback receives the hint text when a number editor turns a key down; the page
    // uses it to fill its error label.
    TSensorCellDelegate(QObject* parent, std::function<void(const QString&)> refused)
        : QStyledItemDelegate(parent), FRefused(std::move(refused)) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        const TSensorField field = TSensorTableModel::FieldOfColumn(index.column());
        // The scalar column is tested by field before the type checks, since its editor is a pick
        // list whatever type the field definition gives.
        if (field == sfScalar) {
            auto* box = new QComboBox(parent);
            box->setObjectName(QStringLiteral("cbScalar"));
            box->addItems(ScalarChoices());
            return box;
        }
        const TSensorFieldDef& def = SensorFieldDef(field);
        // Text and Boolean fields keep the standard Qt editor; what remains below are the
        // whole-number types.
        if (def.Type == TSensorFieldType::Text || def.Type == TSensorFieldType::Boolean)
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto* edit = new QLineEdit(parent);
        const bool signedField = def.Type == TSensorFieldType::Int64;
        // As many digits as the largest value has; the range itself is checked on commit.
        const int digits = def.Type == TSensorFieldType::UInt32   ? 10
                           : def.Type == TSensorFieldType::UInt16 ? 5
                           : def.Type == TSensorFieldType::UInt8  ? 3
                                                                  : 19;
        // The pattern limits length and characters, not the value: a UInt8 field gets \d{0,3}, so
        // a letter or a fourth digit is refused while 999 can still be typed. Zero digits are
        // allowed so that the cell can be emptied while typing.
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("%1\\d{0,%2}")
                                   .arg(signedField ? QStringLiteral("-?") : QString())
                                   .arg(digits)),
            edit));
        const QString hint =
            QStringLiteral("%1: only a whole number fits here (%2).")
                .arg(QString::fromLatin1(def.Caption),
                     signedField ? QStringLiteral("digits, with a minus sign in front if negative")
                                 : QStringLiteral("digits only"));
        // The lambda holds its own copies of the callback and the hint, so it doesn't depend on
        // the delegate, and the connection ends with the editor.
        connect(edit, &QLineEdit::inputRejected, edit,
                [refused = FRefused, hint] { refused(hint); });
        return edit;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // findText gives -1 for a text that is not among the choices; the list then opens on
            // its first entry instead of on none.
            box->setCurrentIndex(std::max(0, box->findText(index.data(Qt::EditRole).toString())));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            model->setData(index, box->currentText(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // The fault colour is set after the base class has filled the option, because the base
        // class takes the background from the model and would otherwise overwrite it.
        if (index.data(TSensorTableModel::SensorFaultRole).toBool())
            option->backgroundBrush = FaultBrush();
    }

private:
    std::function<void(const QString&)> FRefused;
};

// Words a count for the messages: 1 gives "1 sensor", 0 gives "0 sensors" and 3 gives "3 sensors".
QString Sensors(qsizetype count) {
    return count == 1 ? QStringLiteral("1 sensor") : QStringLiteral("%1 sensors").arg(count);
}

// Shared by the open and save dialogs, so both offer the same file types; the load action adjusts
// its copy afterwards.
TFileRequest SensorFileRequest(const char* title) {
    TFileRequest r;
    r.Title = QString::fromLatin1(title);
    r.Filter = QStringLiteral("sensor files (*.xml);;all files (*)");
    r.DefaultSuffix = QStringLiteral("xml");
    return r;
}

QCommandLinkButton* CommandButton(QWidget* parent, const char* name, const char* caption) {
    auto* button = new QCommandLinkButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(250, 41);
    return button;
}

} // namespace

// The grid, able to store a cell that is still being edited.
class TSensorGrid : public QTableView {
public:
    using QTableView::QTableView;
    // Does nothing unless a cell is being edited. The editor is found through the keyboard focus,
    // so this has to run before a dialog or another widget takes the focus away.
    void CommitOpenEditor() {
        if (state() != EditingState)
            return;
        // The open editor is a child of the viewport and holds the focus.
        QWidget* editor = QApplication::focusWidget();
        // The focus may sit on a control inside the editor, so the walk climbs until it reaches
        // the direct child of the viewport. If the focus is outside the grid, it runs out of
        // parents and ends at null, and nothing is stored.
        while (editor && editor->parentWidget() != viewport())
            editor = editor->parentWidget();
        if (editor) {
            // Storing comes first: closing with NoHint only removes the editor and would drop the
            // typed value.
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
};

// Creates the model, the grid and the error label, then connects them before the buttons are
// added. The dialogs are kept by reference and must outlive the page.
TSensorsPage::TSensorsPage(std::function<TCommsData&()> comms, IUserDialogs& dialogs,
                           std::function<void()> setAllowances, QWidget* parent)
    : QWidget(parent), FComms(std::move(comms)), FDialogs(dialogs),
      FSetAllowances(std::move(setAllowances)) {
    setObjectName(QStringLiteral("tsSensors"));
    FDSensorTable = new TSensorTableModel(this);
    FDSensorTable->setObjectName(QStringLiteral("FDSensorTable"));

    dbgAnalogSensorDefinitions = new TSensorGrid(this);
    dbgAnalogSensorDefinitions->setObjectName(QStringLiteral("dbgAnalogSensorDefinitions"));
    dbgAnalogSensorDefinitions->setModel(FDSensorTable);
    dbgAnalogSensorDefinitions->setSelectionBehavior(QAbstractItemView::SelectItems);
    dbgAnalogSensorDefinitions->setSelectionMode(QAbstractItemView::SingleSelection);
    const int scalarColumn = TSensorTableModel::ColumnOfField(sfScalar);
    dbgAnalogSensorDefinitions->horizontalHeader()->resizeSection(scalarColumn, 38);
    // Each load fits the columns to their captions and values; the pick list stays narrow.
    connect(FDSensorTable, &QAbstractItemModel::modelReset, this, [this, scalarColumn] {
        dbgAnalogSensorDefinitions->resizeColumnsToContents();
        // Set again after the fit, which has just resized this column along with the others.
        dbgAnalogSensorDefinitions->horizontalHeader()->resizeSection(scalarColumn, 38);
    });

    lblEditError = new QLabel(this);
    lblEditError->setObjectName(QStringLiteral("lblSensorEditError"));
    lblEditError->setStyleSheet(QStringLiteral("color: #c0392b;"));
    lblEditError->setWordWrap(true);
    // The delegate gets the page as its parent because a view does not take ownership of its
    // delegate.
    dbgAnalogSensorDefinitions->setItemDelegate(
        new TSensorCellDelegate(this, [this](const QString& why) { lblEditError->setText(why); }));
    // A refusal stays readable until the next successful change to a cell clears it.
    connect(FDSensorTable, &TSensorTableModel::editRejected, lblEditError, &QLabel::setText);
    connect(FDSensorTable, &QAbstractItemModel::dataChanged, lblEditError,
            [this] { lblEditError->clear(); });
    // FDSensorTableAfterRecordAddDelete: the buttons follow the row count.
    connect(FDSensorTable, &TSensorTableModel::rowsChangedCount, this,
            [this] { FSetAllowances(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Supported analog sensors"), this));
    layout->addWidget(dbgAnalogSensorDefinitions, 1);
    auto* navigator = new QHBoxLayout;
    BuildNavigator(navigator);
    layout->addLayout(navigator);
    layout->addWidget(lblEditError);

    // File buttons on the left, instrument buttons on the right.
    auto* buttons = new QGridLayout;
    auto* loadFile =
        CommandButton(this, "btnLoadAnalogSensorDefinitionsFromFile", "LOAD FROM FILE");
    auto* saveFile = CommandButton(this, "btnSaveAnalogSensorDefinitionsToFile", "SAVE TO FILE");
    auto* loadPyralo =
        CommandButton(this, "btnLoadAnalogSensorDefinitionsFromPyralo", "LOAD FROM PYRALO");
    auto* savePyralo =
        CommandButton(this, "btnSaveAnalogSensorDefinitionsToPyralo", "SAVE TO PYRALO");
    buttons->addWidget(loadFile, 0, 0);
    buttons->addWidget(saveFile, 1, 0);
    buttons->addWidget(loadPyralo, 0, 1);
    buttons->addWidget(savePyralo, 1, 1);
    layout->addLayout(buttons);
    connect(loadFile, &QAbstractButton::clicked, this,
            [this] { btnLoadAnalogSensorDefinitionsFromFileClick(); });
    connect(saveFile, &QAbstractButton::clicked, this,
            [this] { btnSaveAnalogSensorDefinitionsToFileClick(); });
    connect(loadPyralo, &QAbstractButton::clicked, this,
            [this] { btnLoadAnalogSensorDefinitionsFromPyraloClick(); });
    connect(savePyralo, &QAbstractButton::clicked, this,
            [this] { btnSaveAnalogSensorDefinitionsToPyraloClick(); });
}

// Makes the four row buttons; they share one handler that tells them apart by object name, so
// renaming a button here means changing the comparisons below as well.
void TSensorsPage::BuildNavigator(QHBoxLayout* layout) {
    const std::pair<const char*, const char*> buttons[] = {{"navPrior", "Previous"},
                                                           {"navNext", "Next"},
                                                           {"navInsert", "Insert"},
                                                           {"navDelete", "Delete"}};
    for (const auto& [name, caption] : buttons) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        layout->addWidget(b);
        const QString which = QString::fromLatin1(name);
        connect(b, &QAbstractButton::clicked, this, [this, which] {
            // The open cell is stored before the current row is read or rows are added and
            // removed, so the value lands in the row it was typed in.
            CommitPendingEdit();
            // The row is -1 when no cell is current. Previous then asks for max(0, -2) = 0 and
            // Next for row 0, so both go to the first row; in an empty table SelectRow ignores
            // what they ask for.
            const int row = CurrentRow();
            if (which == QLatin1String("navPrior"))
                SelectRow(std::max(0, row - 1));
            else if (which == QLatin1String("navNext"))
                SelectRow(std::min(FDSensorTable->rowCount() - 1, row + 1));
            else if (which == QLatin1String("navInsert")) {
                const int inserted = FDSensorTable->InsertBlankRow();
                if (inserted < 0)
                    return; // the reason is shown below the grid
                SelectRow(inserted);
                // Opens the first column for typing, although SelectRow has kept the column that
                // was current.
                dbgAnalogSensorDefinitions->edit(FDSensorTable->index(inserted, 0));
            } else if (row >= 0 && FDSensorTable->rowCount() > 0 &&
                       FDialogs.Question(QStringLiteral("Delete record?")) == TAnswer::Yes) {
                FDSensorTable->RemoveRowAt(row);
                // The following row has moved up into the deleted one's place, so the same number
                // selects it. Deleting row 4 of 5 leaves four rows and selects min(4, 3) = 3;
                // deleting the only row gives -1, which SelectRow ignores.
                SelectRow(std::min(row, FDSensorTable->rowCount() - 1));
            }
        });
    }
    layout->addStretch(1);
}

void TSensorsPage::CommitPendingEdit() {
    // An open cell editor is stored before anything reads or replaces the table.
    dbgAnalogSensorDefinitions->CommitOpenEditor();
}

// Returned as a plain QTableView, since the grid's own class is defined in this source.
QTableView* TSensorsPage::Grid() const {
    return dbgAnalogSensorDefinitions;
}

int TSensorsPage::CurrentRow() const {
    return dbgAnalogSensorDefinitions->currentIndex().row();
}

// Moves to a row in the same column, or in column 0 when no cell was current. Rows outside the
// table are ignored, which lets the navigator pass -1 or 0 for an empty table.
void TSensorsPage::SelectRow(int row) {
    if (row < 0 || row >= FDSensorTable->rowCount())
        return;
    const int column = std::max(0, dbgAnalogSensorDefinitions->currentIndex().column());
    dbgAnalogSensorDefinitions->setCurrentIndex(FDSensorTable->index(row, column));
}

// Does not catch anything: a failed read leaves by exception before Replace is reached, and the
// caller has to report it.
void TSensorsPage::LoadAnalogSensorDefinitions() {
    // All rows are read before the table is touched.
    const auto rows = SensorRowsFromInstrument(ReadInstrumentSensorTable(FComms()));
    FDSensorTable->Replace(rows);
}

// Returns whether the table was written; errors leave as exceptions. The confirmation is passed in
// as a function because the question names the instrument's own row count, which this page does
// not know beforehand.
bool TSensorsPage::SaveAnalogSensorDefinitions() {
    CommitPendingEdit();
    // Recorded as `sensors put` records it: the rows before and after.
    return WriteSensorTableRecorded(
        FComms(), FDSensorTable->Rows(), [this](int instrumentRows, int tableRows) {
            return FDialogs.Question(
                       QStringLiteral(
                           "SAVE TO PYRALO erases the PYRALO's sensor table (%1) and writes "
                           "this table (%2) in its place. Continue?")
                           .arg(Sensors(instrumentRows), Sensors(tableRows))) == TAnswer::Yes;
        });
}

// Ends in one of three ways: written, not written without an error, or failed with an exception.
// Each shows one box, and each path calls FSetAllowances, the early returns included.
void TSensorsPage::btnSaveAnalogSensorDefinitionsToPyraloClick() {
    bool written = false;
    try {
        written = SaveAnalogSensorDefinitions();
    } catch (const ESensorTableError& e) {
        FDialogs.Warning(QLatin1String(SensorTableNotTransferredText) + QStringLiteral("\n\n") +
                         e.Message());
        FSetAllowances();
        return;
    } catch (const std::exception& e) {
        FDialogs.Warning(QLatin1String(SensorTableNotTransferredText) + QStringLiteral("\n\n") +
                         QString::fromStdString(e.what()));
        FSetAllowances();
        return;
    }
    // A false result without an exception is told as information, not as a warning, and adds that
    // the instrument still has its table.
    FDialogs.Information(written ? QString::fromLatin1(SensorTableTransferredText)
                                 : QLatin1String(SensorTableNotTransferredText) +
                                       QStringLiteral(" The PYRALO keeps its sensor table."));
    FSetAllowances();
}

void TSensorsPage::btnLoadAnalogSensorDefinitionsFromPyraloClick() {
    RunReportingErrors(FDialogs, [this] { LoadAnalogSensorDefinitions(); });
    // Kept outside the lambda, where an exception would skip any statement after the load.
    FSetAllowances();
}

void TSensorsPage::btnSaveAnalogSensorDefinitionsToFileClick() {
    // Done before the file dialog opens, because the dialog takes the focus by which the open
    // editor is found.
    CommitPendingEdit();
    const auto file =
        FDialogs.SaveFileName(SensorFileRequest("Save the sensor definitions to a file"));
    if (!file)
        return;
    RunReportingErrors(FDialogs, [&] {
        // The message follows in the same lambda, so an exception from the save skips it and no
        // success is claimed.
        SaveSensorFile(*file, FDSensorTable->Rows());
        // Both texts go into one arg call, so a "%1" inside the file name is not taken for a
        // placeholder.
        FDialogs.Information(
            QStringLiteral("%1 saved to \"%2\".").arg(Sensors(FDSensorTable->rowCount()), *file));
    });
}

void TSensorsPage::btnLoadAnalogSensorDefinitionsFromFileClick() {
    TFileRequest request = SensorFileRequest("Select a sensor definitions file");
    // The file is only read, so there is nothing to overwrite and nothing to ask.
    request.ConfirmOverwrite = false;
    const auto file = FDialogs.OpenFileName(request);
    // A file that is refused leaves the table as it was.
    if (file)
        RunReportingErrors(FDialogs, [&] {
            // The file is read in full as the argument before Replace runs, so an exception while
            // reading never reaches the table.
            FDSensorTable->Replace(LoadSensorFile(*file));
            QString text = QStringLiteral("%1 loaded from \"%2\".")
                               .arg(Sensors(FDSensorTable->rowCount()), *file);
            // Values the instrument would refuse do not stop the load; they are counted so the
            // user can correct them in the grid. One gives "1 value ... its cell is marked", three
            // give "3 values ... their cells are marked".
            if (const int faulty = FDSensorTable->FaultyCellCount(); faulty > 0)
                text += QStringLiteral(
                            "\n\n%1 the PYRALO would refuse; %2 marked. SAVE TO PYRALO refuses the "
                            "table until they are corrected.")
                            .arg(faulty == 1 ? QStringLiteral("1 value")
                                             : QStringLiteral("%1 values").arg(faulty),
                                 faulty == 1 ? QStringLiteral("its cell is")
                                             : QStringLiteral("their cells are"));
            FDialogs.Information(text);
        });
    // Also reached when the dialog was cancelled, in which case the table is unchanged.
    FSetAllowances();
}

} // namespace pyralo
