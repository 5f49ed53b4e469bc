#include "SensorsPage.h"

#include "SensorFile.h"
#include "SensorTransfer.h"
#include "dmComms.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace pyralo {

namespace {

// The "Scalar" column's pick list.
class TScalarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* box = new QComboBox(parent);
        box->setObjectName(QStringLiteral("cbScalar"));
        box->addItems(ScalarChoices());
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* box = static_cast<QComboBox*>(editor);
        box->setCurrentIndex(std::max(0, box->findText(index.data(Qt::EditRole).toString())));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
    }
};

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
    void CommitOpenEditor() {
        if (state() != EditingState)
            return;
        // The open editor is a child of the viewport and holds the focus.
        QWidget* editor = QApplication::focusWidget();
        while (editor && editor->parentWidget() != viewport())
            editor = editor->parentWidget();
        if (editor) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
};

TSensorsPage::TSensorsPage(std::function<TCommsData&()> comms, IUserDialogs& dialogs,
                           std::function<void()> setAllowances, QWidget* parent)
    : QWidget(parent), FComms(std::move(comms)), FDialogs(dialogs), FSetAllowances(std::move(setAllowances)) {
    setObjectName(QStringLiteral("tsSensors"));
    FDSensorTable = new TSensorTableModel(this);
    FDSensorTable->setObjectName(QStringLiteral("FDSensorTable"));

    dbgAnalogSensorDefinitions = new TSensorGrid(this);
    dbgAnalogSensorDefinitions->setObjectName(QStringLiteral("dbgAnalogSensorDefinitions"));
    dbgAnalogSensorDefinitions->setModel(FDSensorTable);
    dbgAnalogSensorDefinitions->setSelectionBehavior(QAbstractItemView::SelectItems);
    dbgAnalogSensorDefinitions->setSelectionMode(QAbstractItemView::SingleSelection);
    const int scalarColumn = TSensorTableModel::ColumnOfField(sfScalar);
    dbgAnalogSensorDefinitions->setItemDelegateForColumn(scalarColumn, new TScalarDelegate(this));
    dbgAnalogSensorDefinitions->horizontalHeader()->resizeSection(scalarColumn, 38);
    // Each load fits the columns to their captions and values; the pick list stays narrow.
    connect(FDSensorTable, &QAbstractItemModel::modelReset, this, [this, scalarColumn] {
        dbgAnalogSensorDefinitions->resizeColumnsToContents();
        dbgAnalogSensorDefinitions->horizontalHeader()->resizeSection(scalarColumn, 38);
    });

    lblEditError = new QLabel(this);
    lblEditError->setObjectName(QStringLiteral("lblSensorEditError"));
    lblEditError->setStyleSheet(QStringLiteral("color: #c0392b;"));
    lblEditError->setWordWrap(true);
    connect(FDSensorTable, &TSensorTableModel::editRejected, lblEditError, &QLabel::setText);
    connect(FDSensorTable, &QAbstractItemModel::dataChanged, lblEditError, [this] { lblEditError->clear(); });
    // FDSensorTableAfterRecordAddDelete: the buttons follow the row count.
    connect(FDSensorTable, &TSensorTableModel::rowsChangedCount, this, [this] { FSetAllowances(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Supported analog sensors"), this));
    layout->addWidget(dbgAnalogSensorDefinitions, 1);
    auto* navigator = new QHBoxLayout;
    BuildNavigator(navigator);
    layout->addLayout(navigator);
    layout->addWidget(lblEditError);

    // File buttons on the left, instrument buttons on the right.
    auto* buttons = new QGridLayout;
    auto* loadFile = CommandButton(this, "btnLoadAnalogSensorDefinitionsFromFile", "LOAD FROM FILE");
    auto* saveFile = CommandButton(this, "btnSaveAnalogSensorDefinitionsToFile", "SAVE TO FILE");
    auto* loadPyralo = CommandButton(this, "btnLoadAnalogSensorDefinitionsFromPyralo", "LOAD FROM PYRALO");
    auto* savePyralo = CommandButton(this, "btnSaveAnalogSensorDefinitionsToPyralo", "SAVE TO PYRALO");
    buttons->addWidget(loadFile, 0, 0);
    buttons->addWidget(saveFile, 1, 0);
    buttons->addWidget(loadPyralo, 0, 1);
    buttons->addWidget(savePyralo, 1, 1);
    layout->addLayout(buttons);
    connect(loadFile, &QAbstractButton::clicked, this, [this] { btnLoadAnalogSensorDefinitionsFromFileClick(); });
    connect(saveFile, &QAbstractButton::clicked, this, [this] { btnSaveAnalogSensorDefinitionsToFileClick(); });
    connect(loadPyralo, &QAbstractButton::clicked, this, [this] { btnLoadAnalogSensorDefinitionsFromPyraloClick(); });
    connect(savePyralo, &QAbstractButton::clicked, this, [this] { btnSaveAnalogSensorDefinitionsToPyraloClick(); });
}

void TSensorsPage::BuildNavigator(QHBoxLayout* layout) {
    const std::pair<const char*, const char*> buttons[] = {
        {"navPrior", "Previous"}, {"navNext", "Next"}, {"navInsert", "Insert"}, {"navDelete", "Delete"}};
    for (const auto& [name, caption] : buttons) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        layout->addWidget(b);
        const QString which = QString::fromLatin1(name);
        connect(b, &QAbstractButton::clicked, this, [this, which] {
            CommitPendingEdit();
            const int row = CurrentRow();
            if (which == QLatin1String("navPrior"))
                SelectRow(std::max(0, row - 1));
            else if (which == QLatin1String("navNext"))
                SelectRow(std::min(FDSensorTable->rowCount() - 1, row + 1));
            else if (which == QLatin1String("navInsert")) {
                const int inserted = FDSensorTable->InsertBlankRow();
                SelectRow(inserted);
                dbgAnalogSensorDefinitions->edit(FDSensorTable->index(inserted, 0));
            } else if (row >= 0 && FDSensorTable->rowCount() > 0 &&
                       FDialogs.Question(QStringLiteral("Delete record?")) == TAnswer::Yes) {
                FDSensorTable->RemoveRowAt(row);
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

QTableView* TSensorsPage::Grid() const { return dbgAnalogSensorDefinitions; }

int TSensorsPage::CurrentRow() const { return dbgAnalogSensorDefinitions->currentIndex().row(); }

void TSensorsPage::SelectRow(int row) {
    if (row < 0 || row >= FDSensorTable->rowCount())
        return;
    const int column = std::max(0, dbgAnalogSensorDefinitions->currentIndex().column());
    dbgAnalogSensorDefinitions->setCurrentIndex(FDSensorTable->index(row, column));
}

void TSensorsPage::LoadAnalogSensorDefinitions() {
    // All rows are read before the table is touched.
    const auto rows = SensorRowsFromInstrument(ReadInstrumentSensorTable(FComms()));
    FDSensorTable->Replace(rows);
}

void TSensorsPage::SaveAnalogSensorDefinitions() {
    CommitPendingEdit();
    WriteInstrumentSensorTable(FComms(), FDSensorTable->Rows());
}

void TSensorsPage::btnSaveAnalogSensorDefinitionsToPyraloClick() {
    try {
        SaveAnalogSensorDefinitions();
    } catch (const ESensorTableError& e) {
        FDialogs.Warning(QLatin1String(SensorTableNotTransferredText) + QStringLiteral("\n\n") + e.Message());
        FSetAllowances();
        return;
    } catch (const std::exception& e) {
        FDialogs.Warning(QLatin1String(SensorTableNotTransferredText) + QStringLiteral("\n\n") +
                         QString::fromStdString(e.what()));
        FSetAllowances();
        return;
    }
    FDialogs.Information(QString::fromLatin1(SensorTableTransferredText));
    FSetAllowances();
}

void TSensorsPage::btnLoadAnalogSensorDefinitionsFromPyraloClick() {
    RunReportingErrors(FDialogs, [this] { LoadAnalogSensorDefinitions(); });
    FSetAllowances();
}

void TSensorsPage::btnSaveAnalogSensorDefinitionsToFileClick() {
    CommitPendingEdit();
    const auto file = FDialogs.SaveFileName(SensorFileRequest("Save the sensor definitions to a file"));
    if (file)
        RunReportingErrors(FDialogs, [&] { SaveSensorFile(*file, FDSensorTable->Rows()); });
}

void TSensorsPage::btnLoadAnalogSensorDefinitionsFromFileClick() {
    TFileRequest request = SensorFileRequest("Select a sensor definitions file");
    request.ConfirmOverwrite = false;
    const auto file = FDialogs.OpenFileName(request);
    // A file that is refused leaves the table as it was.
    if (file)
        RunReportingErrors(FDialogs, [&] { FDSensorTable->Replace(LoadSensorFile(*file)); });
    FSetAllowances();
}

} // namespace pyralo
