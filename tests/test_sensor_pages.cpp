// The SENSORS and COMPARISON pages of the main window against the simulated
// instrument (in this process, on a pseudo-terminal), driven by mouse and keys;
// every modal question is answered by the test and printing goes to the test.
#include "ComparisonPage.h"
#include "DemoInstrument.h"
#include "dmComms.h"
#include "FakeUserDialogs.h"
#include "frmMain.h"
#include "FTDI_VCOM.h"
#include "IniFile.h"
#include "SensorFile.h"
#include "SensorsPage.h"
#include "SimulatedInstrument.h"
#include "StationRecords.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace pyralo;
using namespace pyralo::test;

// Drives the real main window against a simulated instrument and checks what the operator sees,
// what the instrument ends up holding and what the station records keep. The fixture's Connect()
// builds simulator, faked dialogs and window in that order, and each test calls it before touching
// a control. Edits then go through the grid's own cell editors and button clicks, while results
// are read back from the dialog lists, the request codes and the simulator's state. The grid sorts
// by model, so its row numbers differ from the instrument's own order. Google Test uses PrintTo to
// show a QString as quoted text in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Sensitivities are given as the instrument stores them, in thousandths of a microvolt: 7000 shows
// as 7 in the grid. FullScale is in hundredths, so 200000 shows as 2000.
TAnalogSensorDefinition Definition(const char* model, uint32_t minSens, uint32_t maxSens) {
    TAnalogSensorDefinition d;
    setTextField(d.Model, QString::fromLatin1(model));
    d.MinSens = minSens;
    d.MaxSens = maxSens;
    setTextField(d.UnitInfo.NormalUnit, QStringLiteral("W/m2"));
    setTextField(d.UnitInfo.IntegralUnit, QStringLiteral("Wh/m2"));
    d.UnitInfo.IntTimebase = 3600;
    d.UnitInfo.Decimals = 1;
    d.UnitInfo.FullScale = 200000;
    return d;
}

// The two sensors are deliberately not in alphabetical order. The grid lists CMP10 first and the
// instrument SR20 first, so a check on row 0 tells which order was used. The capacity of 8 leaves
// room for the rows that tests insert.
TInstrumentState Instrument() {
    TInstrumentState state = TInstrumentState::defaults();
    state.Calibration.CalibrationDate = {2024, 3, 15};
    state.SensorTable = {Definition("SR20", 7000, 25000), Definition("CMP10", 7500, 14000)};
    state.SensorTableCapacity = 8;
    return state;
}

// Members are destroyed in reverse order of declaration, so the window goes before the simulator
// it talks to, and the temporary folder with the ini files goes last. Keep form declared after
// sim, devices and dir.
class SensorPages : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QList<TSerialDeviceInfo> devices;
    std::unique_ptr<TSimulatedInstrument> sim;
    std::vector<int> codes; // requests the instrument saw
    // Borrowed: the object is handed to the window through the options, so this pointer must not
    // be deleted here.
    TFakeUserDialogs* dialogs = nullptr;
    std::unique_ptr<TMainForm> form;
    QStringList printed;

    // Brings up a connected window, or one whose connection attempt failed when the faults say so.
    // It does not check the outcome itself; tests that care look at Connected() or the warnings
    // afterwards.
    void Connect(TInstrumentState state = Instrument(), TSimFaults faults = {}) {
        sim = std::make_unique<TSimulatedInstrument>(std::move(state));
        sim->setFaults(faults);
        // Hooked up before start() so that the list holds the very first request too; one test
        // counts requests from the beginning of the connection.
        QObject::connect(sim.get(), &TSimulatedInstrument::requestHandled,
                         [this](int code, bool) { codes.push_back(code); });
        const QString path = sim->start();
        TMainFormOptions options;
        options.Parts = &LinkedWindowParts();
        // The lambda reads the devices member at each call rather than copying it, so changing
        // that list later is enough to plug in a cable.
        options.Enumerator = std::make_unique<TListedSerialEnumerator>([this] { return devices; });
        auto fake = std::make_unique<TFakeUserDialogs>();
        // The raw pointer has to be taken before the move, since fake is empty afterwards.
        dialogs = fake.get();
        options.Dialogs = std::move(fake);
        options.GlobalData =
            std::make_unique<TGlobalData>(dir.filePath("PYRALO.ini"), dir.filePath("service.ini"));
        form = std::make_unique<TMainForm>(std::move(options));
        // Replaces the opening of links with nothing, so that no test launches a browser.
        form->OpenUrl = [](const QUrl&) {};
        // The COMPARISON page is built when first shown.
        form->PageControl->setCurrentWidget(form->CompareSheet);
        form->ComparisonPage()->PrintReport = [this](const QString& text) { printed << text; };
        // Goes back to the first page, so that tests can tell whether a button really changed the
        // page.
        form->PageControl->setCurrentWidget(form->tsPyralo);
        form->show();
        // The cable appears only now, after the window exists with an empty device list. The
        // explicit check makes the window notice it at once, before the connect button is clicked.
        devices = {InstrumentCable(path)};
        form->CommsData().FTDIDetector().CheckForDeviceChanges();
        Click("btnConnect");
    }

    // Finds a control by its object name. A wrong name is reported with EXPECT because the ASSERT
    // macros cannot be used in a function that returns a value.
    template <class T = QWidget> T* Control(const char* name) {
        auto* control = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    // Sends a real mouse click instead of calling click() on the button, so focus and the enabled
    // state count as they do for an operator: a disabled button does not react.
    void Click(const char* name) {
        auto* button = Control<QAbstractButton>(name);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    bool Enabled(const char* name) { return Control(name)->isEnabled(); }
    QTableView* Grid() { return form->SensorsPage()->Grid(); }
    // Returns the displayed text, which is rounded or escaped and can differ from the value the
    // instrument stores.
    QString Cell(int row, int column) {
        return Grid()->model()->index(row, column).data().toString();
    }
    // The first column from top to bottom, which shows both the set of rows and their sorted
    // order.
    QStringList Models() {
        QStringList list;
        for (int r = 0; r < Grid()->model()->rowCount(); ++r)
            list << Cell(r, 0);
        return list;
    }
    QString Box(const char* name) { return Control<QLineEdit>(name)->text(); }

    // Double-clicks the cell, types over its text and presses Enter (or leaves
    // the editor open).
    void TypeIntoCell(int row, int column, const QString& text, bool enter = true) {
        QTableView* grid = Grid();
        // visualRect() gives viewport coordinates, so the cell must be scrolled into view before
        // its centre can be clicked.
        grid->scrollTo(grid->model()->index(row, column));
        const QPoint at = grid->visualRect(grid->model()->index(row, column)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        // The open editor is recognised by holding the keyboard focus. The parent check below
        // rules out a line edit elsewhere in the window.
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr) << "a cell editor is open";
        ASSERT_EQ(editor->parentWidget(), grid->viewport()) << "the editor of this grid";
        // With the old text selected, the first key replaces it; otherwise the new digits would be
        // mixed with the old ones.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        if (!enter)
            return;
        QTest::keyClick(editor, Qt::Key_Return);
        // Enter commits through a queued call; the closed editor goes away before
        // the next cell is edited.
        QApplication::processEvents();
        // processEvents() does not by itself deliver deferred deletions here, because no event
        // loop is running that would return. They are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace

// Follows the table all the way round: read from the instrument, shown sorted, edited, and written
// back.
TEST_F(SensorPages, ConnectingFillsTheGridAndAnEditReachesTheInstrument) {
    Connect();
    ASSERT_TRUE(form->CommsData().Connected());
    EXPECT_TRUE(dialogs->Warnings.isEmpty()) << dialogs->Warnings.join('|').toStdString();
    Click("btnSensors");
    EXPECT_EQ(form->PageControl->currentWidget(), form->tsSensors);
    EXPECT_EQ(Models(), (QStringList{"CMP10", "SR20"}));
    // 7.5 lies midway between 7 and 8 and goes to the even neighbour, 8.
    EXPECT_EQ(Cell(0, 1), "8") << "7500 thousandths, half to even";
    EXPECT_EQ(Cell(1, 1), "7");
    EXPECT_EQ(Grid()->model()->headerData(3, Qt::Horizontal).toString(), "Scalar");
    EXPECT_TRUE(Enabled("btnSaveAnalogSensorDefinitionsToPyralo"));
    EXPECT_TRUE(Enabled("btnSaveAnalogSensorDefinitionsToFile"));

    TypeIntoCell(1, 2, "30");  // SR20's "Max. sens. (uV)"
    // 300 is refused with a message and the cell keeps its old value of 1, so the later transfer
    // still sends 1 decimal.
    TypeIntoCell(1, 7, "300"); // "nr. of Decimals" out of range
    EXPECT_EQ(Control<QLabel>("lblSensorEditError")->text(),
              "nr. of Decimals: 300 is outside 0..255.");
    EXPECT_EQ(Cell(1, 7), "1");
    // Done last because it reorders the grid: CMP10 becomes ZZ10 and drops from row 0 to row 1,
    // which moves SR20 up to row 0.
    TypeIntoCell(0, 0, "ZZ10"); // renaming moves the row
    EXPECT_EQ(Models(), (QStringList{"SR20", "ZZ10"}));

    Click("btnSaveAnalogSensorDefinitionsToPyralo");
    EXPECT_EQ(dialogs->Informations, QStringList{"Sensor table transferred."});
    const auto& table = sim->state().SensorTable;
    ASSERT_EQ(table.size(), 2u);
    // The table is written in grid order, so SR20 comes first here because it now sorts before
    // ZZ10.
    EXPECT_EQ(textField(table[0].Model), "SR20");
    EXPECT_EQ(table[0].MaxSens, 30000u);
    EXPECT_EQ(table[0].UnitInfo.Decimals, 1);
    EXPECT_EQ(textField(table[1].Model), "ZZ10");
    // The stored 7500 comes back as 8000: the grid keeps whole microvolts, and saving writes the
    // rounded 8 times 1000 even though this cell was not edited.
    EXPECT_EQ(table[1].MinSens, 8000u);
}

// The Scalar column is edited with a combo box rather than a line edit, so TypeIntoCell() cannot
// be used and the clicks are made here.
TEST_F(SensorPages, TheScalarColumnOffersThePrefixesToPickFrom) {
    Connect();
    QTableView* grid = Grid();
    const QModelIndex cell = grid->model()->index(0, 3);
    const QPoint at = grid->visualRect(cell).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    auto* box = grid->viewport()->findChild<QComboBox*>("cbScalar");
    ASSERT_NE(box, nullptr);
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    EXPECT_EQ(items, (QStringList{"p", "n", "u", "m", "", "k", "M", "G", "T"}));
    EXPECT_EQ(box->currentText(), "");
    box->setFocus();
    // The blank entry is at index 4, so one step down lands on "k" at index 5.
    QTest::keyClick(box, Qt::Key_Down); // the entry after the blank one
    QTest::keyClick(box, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(Cell(0, 3), "k");
    Click("btnSaveAnalogSensorDefinitionsToPyralo");
    // The prefix is stored as its power of ten: "k" becomes 3. Row 0 of the grid is also row 0 of
    // the instrument's table after the save.
    EXPECT_EQ(sim->state().SensorTable[0].UnitInfo.UnitScalar, 3);
}

// The editor is left open with 40 typed and no Enter. Clicking the save button has to commit that
// text first; otherwise the instrument would get the old maximum of 14.
TEST_F(SensorPages, ACellStillBeingEditedIsSavedToo) {
    Connect();
    TypeIntoCell(0, 2, "40", false);
    Click("btnSaveAnalogSensorDefinitionsToPyralo");
    EXPECT_EQ(dialogs->Informations, QStringList{"Sensor table transferred."});
    ASSERT_EQ(sim->state().SensorTable.size(), 2u);
    EXPECT_EQ(sim->state().SensorTable[0].MaxSens, 40000u);
}

TEST_F(SensorPages, AFailedSaveSaysWhyAndTheInstrumentKeepsItsTable) {
    TSimFaults faults;
    // The instrument refuses the second row it is asked to add. By then the old table has been
    // erased and one new row written, so the window has to put the previous table back.
    faults.FailAdd = {2};
    Connect(Instrument(), faults);
    Click("btnSaveAnalogSensorDefinitionsToPyralo");
    EXPECT_EQ(dialogs->Warnings,
              QStringList{"Sensor table not transferred.\n\nDevice did not accept analog sensor "
                          "table row. The PYRALO holds its previous table again (2 rows)."});
    EXPECT_TRUE(dialogs->Informations.isEmpty());
    ASSERT_EQ(sim->state().SensorTable.size(), 2u);
    // The grid would have sent CMP10 first. Finding SR20 in front shows that the old table was
    // restored as it had been read.
    EXPECT_EQ(textField(sim->state().SensorTable[0].Model), "SR20") << "the instrument's own order";
}

// A file is taken as a whole or not at all: one that names a model twice is refused, and the rows
// in the grid stay as they were.
TEST_F(SensorPages, FilesSaveAndLoadAndARefusedFileLeavesTheTable) {
    Connect();
    const QString file = dir.filePath("fleet.xml");
    dialogs->SaveAnswer = file;
    Click("btnSaveAnalogSensorDefinitionsToFile");
    ASSERT_EQ(dialogs->SaveRequests.size(), 1u);
    EXPECT_EQ(dialogs->SaveRequests[0].Title, "Save the sensor definitions to a file");
    EXPECT_EQ(dialogs->SaveRequests[0].DefaultSuffix, "xml");
    EXPECT_EQ(LoadSensorFile(file).size(), 2u);

    QFile damaged(dir.filePath("damaged.xml"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // Starts from a file the program wrote itself and changes a single name, so the duplicate
    // model is the only thing wrong with it.
    damaged.write(SensorFileText(LoadSensorFile(file))
                      .replace("sensor_model=\"SR20\"", "sensor_model=\"CMP10\""));
    damaged.close();
    dialogs->OpenAnswer = damaged.fileName();
    Click("btnLoadAnalogSensorDefinitionsFromFile");
    ASSERT_EQ(dialogs->Errors.size(), 1);
    EXPECT_TRUE(dialogs->Errors[0].endsWith(
        "Line 18: field sensor_model: \"CMP10\" is in the table twice."))
        << dialogs->Errors[0].toStdString();
    EXPECT_EQ(Models(), (QStringList{"CMP10", "SR20"}));

    // Disconnecting closes the table; a file loads without a connection.
    Click("btnDisconnect");
    EXPECT_EQ(Grid()->model()->rowCount(), 0);
    EXPECT_FALSE(Enabled("btnSaveAnalogSensorDefinitionsToFile"));
    EXPECT_TRUE(Enabled("btnLoadAnalogSensorDefinitionsFromFile"));
    dialogs->OpenAnswer = file;
    Click("btnLoadAnalogSensorDefinitionsFromFile");
    EXPECT_EQ(Models(), (QStringList{"CMP10", "SR20"}));
    EXPECT_TRUE(Enabled("btnSaveAnalogSensorDefinitionsToFile"));
    // A table loaded without a connection can be saved to a file again, but there is no instrument
    // to send it to.
    EXPECT_FALSE(Enabled("btnSaveAnalogSensorDefinitionsToPyralo"));
}

TEST_F(SensorPages, SaveToPyraloAsksWithTheRowCountsFirst) {
    Connect();
    // The new row has an empty model, which sorts before the others, so it is at row 0. "AAA"
    // keeps it there.
    Click("navInsert");
    TypeIntoCell(0, 0, "AAA");
    ASSERT_EQ(Models(), (QStringList{"AAA", "CMP10", "SR20"}));
    const QString question =
        "SAVE TO PYRALO erases the PYRALO's sensor table (2 sensors) and writes this table "
        "(3 sensors) in its place. Continue?";

    // Forgets the requests made while connecting, so that the search below sees only those caused
    // by this save. Code 20 is the erase request.
    codes.clear();
    dialogs->Answer = TAnswer::No;
    Click("btnSaveAnalogSensorDefinitionsToPyralo");
    EXPECT_EQ(dialogs->Questions, QStringList{question});
    EXPECT_EQ(dialogs->Informations,
              QStringList{"Sensor table not transferred. The PYRALO keeps its sensor table."});
    EXPECT_TRUE(std::find(codes.begin(), codes.end(), 20) == codes.end()) << "no erase";
    EXPECT_EQ(sim->state().SensorTable.size(), 2u);

    dialogs->Answer = TAnswer::Yes;
    Click("btnSaveAnalogSensorDefinitionsToPyralo");
    EXPECT_EQ(dialogs->Questions, (QStringList{question, question}));
    // value(1) is the second message, as the declined attempt left the first. It gives an empty
    // string if there is none, so a missing message fails the check instead of ending the program.
    EXPECT_EQ(dialogs->Informations.value(1), "Sensor table transferred.");
    ASSERT_EQ(sim->state().SensorTable.size(), 3u);
    EXPECT_EQ(textField(sim->state().SensorTable[0].Model), "AAA");
}

// The order of minimum and maximum is checked twice: when a cell is edited and again before a
// transfer. The second check is needed because a half-filled new row is allowed in the grid.
TEST_F(SensorPages, AMinSensitivityAboveTheMaxIsRefusedInTheGridAndBeforeATransfer) {
    Connect(); // CMP10: 8..14 uV
    TypeIntoCell(0, 1, "50");
    EXPECT_EQ(Control<QLabel>("lblSensorEditError")->text(),
              "Min. sens. (uV): 50 is above the Max. sens. (uV) of 14; raise the maximum first.");
    EXPECT_EQ(Cell(0, 1), "8");
    TypeIntoCell(0, 2, "5");
    EXPECT_EQ(Control<QLabel>("lblSensorEditError")->text(),
              "Max. sens. (uV): 5 is below the Min. sens. (uV) of 8; lower the minimum first.");
    EXPECT_EQ(Cell(0, 2), "14");

    // A new row may get its min. first; it is marked until its max. follows.
    Click("navInsert");
    TypeIntoCell(0, 0, "AAA");
    // The new row's maximum is still 0. A minimum of 7 is accepted here although it is larger,
    // while 50 above CMP10's maximum of 14 was refused.
    TypeIntoCell(0, 1, "7");
    EXPECT_EQ(Cell(0, 1), "7");
    EXPECT_TRUE(Grid()->model()->index(0, 1).data(TSensorTableModel::SensorFaultRole).toBool());
    codes.clear();
    Click("btnSaveAnalogSensorDefinitionsToPyralo");
    EXPECT_EQ(dialogs->Warnings,
              QStringList{"Sensor table not transferred.\n\nSensor \"AAA\", Min. sens. (uV): 7 is "
                          "above the Max. sens. (uV) of 0. The PYRALO keeps its table."});
    EXPECT_TRUE(dialogs->Questions.isEmpty()) << "nothing to ask about a table that is refused";
    EXPECT_TRUE(std::find(codes.begin(), codes.end(), 20) == codes.end()) << "no erase";
    // With a maximum of 15 the minimum of 7 fits, so its mark disappears without that cell being
    // edited again.
    TypeIntoCell(0, 2, "15");
    EXPECT_FALSE(Grid()->model()->index(0, 1).data(TSensorTableModel::SensorFaultRole).toBool());
    Click("btnSaveAnalogSensorDefinitionsToPyralo");
    EXPECT_EQ(dialogs->Informations, QStringList{"Sensor table transferred."});
    ASSERT_EQ(sim->state().SensorTable.size(), 3u);
    EXPECT_EQ(sim->state().SensorTable[0].MaxSens, 15000u);
}

// Loading is more lenient than typing: values that the instrument would refuse are taken from the
// file and marked, and only the transfer is blocked.
TEST_F(SensorPages, FilesSayWhatWasSavedOrLoadedAndRefusedValuesAreMarked) {
    Connect();
    const QString file = dir.filePath("fleet.xml");
    dialogs->SaveAnswer = file;
    Click("btnSaveAnalogSensorDefinitionsToFile");
    EXPECT_EQ(dialogs->Informations, QStringList{"2 sensors saved to \"" + file + "\"."});

    // Values the fields hold but the instrument refuses: a sensitivity whose
    // thousandfold does not fit, a min. above the max.
    QFile odd(dir.filePath("odd.xml"));
    ASSERT_TRUE(odd.open(QIODevice::WriteOnly));
    // CMP10 is the only row with a minimum of 8 and SR20 the only one with 7 and 25, so each
    // replacement changes one row.
    odd.write(SensorFileText(LoadSensorFile(file))
                  .replace("sensor_minsens=\"8\"", "sensor_minsens=\"99999999\"")
                  .replace("sensor_minsens=\"7\" sensor_maxsens=\"25\"",
                           "sensor_minsens=\"50\" sensor_maxsens=\"25\""));
    odd.close();
    dialogs->OpenAnswer = odd.fileName();
    Click("btnLoadAnalogSensorDefinitionsFromFile");
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('|').toStdString();
    // The three values are CMP10's minimum, which cannot be stored, and both SR20 cells, since 50
    // and 25 contradict each other. CMP10's maximum of 14 is not counted although it is below its
    // minimum.
    EXPECT_EQ(dialogs->Informations.value(1), "2 sensors loaded from \"" + odd.fileName() +
                                                  "\".\n\n3 values the PYRALO would refuse; their "
                                                  "cells are marked. SAVE TO PYRALO refuses the "
                                                  "table until they are corrected.");
    ASSERT_EQ(Models(), (QStringList{"CMP10", "SR20"}));
    EXPECT_EQ(Cell(0, 1), "99999999");

    // The marked cells are painted so; the others are not.
    Click("btnSensors");
    // Moves the current cell to one that the loop below does not sample, so its highlight cannot
    // be mistaken for a cell's own colour.
    Grid()->setCurrentIndex(Grid()->model()->index(0, 0));
    const QImage shown = Grid()->viewport()->grab().toImage();
    auto colourOf = [&](int row, int column) {
        const QRect cell = Grid()->visualRect(Grid()->model()->index(row, column));
        // Samples a point just inside the cell's corner, to read the background and not the grid
        // line.
        return shown.pixelColor(cell.topLeft() + QPoint(2, 2));
    };
    const QColor marked(0xf5, 0xb7, 0xb1);
    const struct {
        int row, column;
        bool marked;
    } cells[] = {{0, 1, true}, {0, 2, false}, {1, 1, true},
                 {1, 2, true}, {1, 4, false}, {0, 9, false}};
    for (const auto& c : cells) {
        EXPECT_EQ(colourOf(c.row, c.column) == marked, c.marked) << c.row << "," << c.column;
        EXPECT_EQ(Grid()->model()->index(c.row, c.column).data(Qt::ToolTipRole).isValid(),
                  c.marked);
    }
    // The limit follows from the factor of 1000: 2147483 times 1000 still fits a signed 32-bit
    // number, 2147484 times 1000 does not.
    EXPECT_EQ(Grid()->model()->index(0, 1).data(Qt::ToolTipRole).toString(),
              "The PYRALO would refuse this: 99999999 uV is more than the instrument can store (at "
              "most 2147483).");
    EXPECT_EQ(Grid()->model()->index(1, 2).data(Qt::ToolTipRole).toString(),
              "The PYRALO would refuse this: 25 is below the Min. sens. (uV) of 50.");

    codes.clear();
    Click("btnSaveAnalogSensorDefinitionsToPyralo");
    EXPECT_EQ(dialogs->Warnings.size(), 1);
    EXPECT_TRUE(std::find(codes.begin(), codes.end(), 20) == codes.end()) << "no erase";
}

// Unsuitable keys are dropped one by one while typing and the rest is kept, so "1a2" leaves 12.
// The minus sign is accepted in the full scale column, where "-1e5" leaves -15, but not in the
// time base, where "-5" leaves 5.
TEST_F(SensorPages, ANumberCellTakesOnlyWhatItCanHoldAndSaysWhy) {
    Connect();
    const struct {
        int column;
        const char* typed;
        const char* kept;
        const char* why;
    } cases[] = {
        {1, "1a2", "12", "Min. sens. (uV): only a whole number fits here (digits only)."},
        {7, "x3", "3", "nr. of Decimals: only a whole number fits here (digits only)."},
        {9, "-1e5", "-15",
         "Max. Full scale input: only a whole number fits here (digits, with a minus sign in front "
         "if negative)."},
        {5, "-5", "5", "Int. timebase (s): only a whole number fits here (digits only)."},
    };
    for (const auto& c : cases) {
        // Two cases differ only in the column they name, so the label is emptied each time to make
        // sure the message belongs to the keys just typed.
        Control<QLabel>("lblSensorEditError")->clear();
        // The editor stays open so that its text can be checked before it is committed. The three
        // calls after the checks then finish the edit as TypeIntoCell() would.
        TypeIntoCell(0, c.column, QString::fromLatin1(c.typed), false);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->text(), c.kept) << c.typed;
        EXPECT_EQ(Control<QLabel>("lblSensorEditError")->text(), c.why) << c.typed;
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(Cell(0, c.column), c.kept) << c.typed;
    }
}

TEST_F(SensorPages, AControlCharacterFromTheInstrumentIsShownEscapedAndNotWrittenBack) {
    TInstrumentState state = Instrument();
    // The hexadecimal escape ends at the bracket, so the name holds one control character (0x1B)
    // followed by the plain text "[2J".
    setTextField(state.SensorTable[0].Model, QStringLiteral("SR\x1b[2J"));
    Connect(state);
    // The grid shows the control character as the four visible characters \x1B. The cell is
    // marked, and the table cannot be sent until the name is retyped.
    EXPECT_EQ(Models(), (QStringList{"CMP10", "SR\\x1B[2J"}));
    EXPECT_TRUE(Grid()->model()->index(1, 0).data(TSensorTableModel::SensorFaultRole).toBool());
    codes.clear();
    Click("btnSaveAnalogSensorDefinitionsToPyralo");
    EXPECT_EQ(
        dialogs->Warnings,
        QStringList{
            "Sensor table not transferred.\n\nSensor \"SR\\x1B[2J\", Model: \"SR\\x1B[2J\" holds a "
            "control character. The PYRALO keeps its table."});
    EXPECT_TRUE(std::find(codes.begin(), codes.end(), 20) == codes.end()) << "no erase";
    TypeIntoCell(1, 0, "SR20");
    EXPECT_FALSE(Grid()->model()->index(1, 0).data(TSensorTableModel::SensorFaultRole).toBool());
}

// Deleting asks first. After the refused attempt the blank row is still current, so navNext moves
// on to CMP10, and that is the row the second attempt removes.
TEST_F(SensorPages, NavigatorInsertsAndDeletesRows) {
    Connect();
    Click("navInsert");
    EXPECT_EQ(Grid()->model()->rowCount(), 3);
    EXPECT_EQ(Grid()->currentIndex().row(), 0);
    dialogs->Answer = TAnswer::No;
    Click("navDelete");
    EXPECT_EQ(Grid()->model()->rowCount(), 3);
    dialogs->Answer = TAnswer::Yes;
    Click("navNext");
    Click("navDelete");
    EXPECT_EQ(Models(), (QStringList{"", "SR20"}));
}

// A connection without a readable sensor table is given up as a whole: the window reports one
// warning, is disconnected and shows an empty grid.
TEST_F(SensorPages, ASensorTableThatCannotBeReadDropsTheConnection) {
    TSimFaults faults;
    faults.DropReply = {4}; // after calibration mode, factory and calibration settings
    Connect(Instrument(), faults);
    // The size is tested first so that a connection that stopped earlier fails the check with -1
    // instead of reading past the end of the list.
    EXPECT_EQ(codes.size() >= 4 ? codes[3] : -1, 22)
        << "the fourth request asks for the sensor table";
    EXPECT_EQ(dialogs->Warnings, QStringList{"Unable to access the PYRALO."});
    EXPECT_FALSE(form->CommsData().Connected());
    EXPECT_EQ(Grid()->model()->rowCount(), 0);
}

TEST_F(SensorPages, ComparisonReportIsAddedCopiedPrintedAndCleared) {
    TInstrumentState state = Instrument();
    state.Compare.RefTotal = 1000000;
    state.Compare.DutTotal = 980000;
    // The totals are covered by the checksum, so it has to be recomputed after the last change;
    // otherwise the page would reject the data.
    state.Compare.CRC = state.Compare.computeCRC();
    Connect(state);
    EXPECT_FALSE(Enabled("btnAddToReport")) << "nothing read yet";
    Click("btnComparison");
    EXPECT_TRUE(Enabled("btnAddToReport"));
    EXPECT_EQ(form->PageControl->currentWidget(), form->CompareSheet);
    EXPECT_EQ(Box("edCompareBegin"), "2024-06-03 08:00:00");
    EXPECT_EQ(Box("edCompareEnd"), "2024-06-07 16:00:00");
    EXPECT_EQ(Box("edSensorSerialRef"), "41000");
    // This reference sensor is identified by a serial number and has no sensitivity to show, while
    // the compared one shows a sensitivity.
    EXPECT_EQ(Box("edSensitivityRef"), "");
    EXPECT_EQ(Box("edSensitivityDut"), "8.63");
    EXPECT_EQ(Box("edTotalRef"), "1000");
    // Totals are stored in thousandths, giving 1000 and 980. The difference of 20 is about 2.04 %
    // of 980 and is shown with one decimal.
    EXPECT_EQ(Box("edCompareResult"), "2.0");

    Click("btnAddToReport");
    const QStringList lines = Control<QPlainTextEdit>("RichEdit")->toPlainText().split('\n');
    // Eleven lines of values and a closing line of 55 dashes. A second ADD TO REPORT appends
    // another twelve, hence 24 further down.
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[0], "Start of compare.................\t2024-06-03 08:00:00");
    EXPECT_EQ(lines[3], "Reference sensor serial..........\t41000");
    EXPECT_EQ(lines[6], "Compared sensor sensitivity......\t8.63");
    EXPECT_EQ(lines[10], "Error of compared vs reference...\t2.0%");
    EXPECT_EQ(lines[11], QString(55, '-'));

    // Emptied first, so that text left from earlier cannot make the check pass.
    QApplication::clipboard()->clear();
    Click("btnCopyReport");
    EXPECT_EQ(QApplication::clipboard()->text(), lines.join('\n'));
    Click("btnPrintReport");
    EXPECT_EQ(printed, QStringList{lines.join('\n')});
    Click("btnAddToReport");
    EXPECT_EQ(Control<QPlainTextEdit>("RichEdit")->toPlainText().split('\n').size(), 24);
    Click("btnClearReport");
    EXPECT_EQ(Control<QPlainTextEdit>("RichEdit")->toPlainText(), "");
}

TEST_F(SensorPages, AComparisonFailingItsCrcKeepsThePage) {
    TInstrumentState state = Instrument();
    // XOR with a nonzero value is certain to change the stored checksum, while the rest of the
    // comparison stays intact.
    state.Compare.CRC ^= 0x1234;
    Connect(state);
    Click("btnComparison");
    EXPECT_EQ(dialogs->Warnings, QStringList{"No valid compare data available."});
    EXPECT_EQ(form->PageControl->currentWidget(), form->tsPyralo);
    EXPECT_EQ(Box("edCompareBegin"), "");
    // Before any comparison there is nothing to add: the button waits for one.
    EXPECT_FALSE(Enabled("btnAddToReport"));
    // Clicks the disabled button on purpose: the report must stay empty.
    Click("btnAddToReport");
    EXPECT_EQ(Control<QPlainTextEdit>("RichEdit")->toPlainText(), "");
}

namespace {

// A row as the station records keep it.
QJsonObject RecordedRow(const char* model, int minSens, int maxSens, bool notNegative = false,
                        int fullScale = 2000) {
    // Builds the row with displayed values, not stored ones: whole microvolts and a full scale of
    // 2000 instead of 200000. Fields that are the same in all rows used here are fixed.
    return {{"Model", model},        {"MinSens_uV", minSens}, {"MaxSens_uV", maxSens},
            {"Scalar", ""},          {"Unit", "W/m2"},        {"IntegralUnit", "Wh/m2"},
            {"Timebase_s", 3600},    {"Decimals", 1},         {"NotNegative", notNegative},
            {"FullScale", fullScale}};
}

} // namespace

// SAVE TO PYRALO leaves one event once the table is replaced: the rows the
// instrument held (in its own order) and the rows it holds now. A question
// answered No and a refused row leave none.
TEST_F(SensorPages, SaveToPyraloRecordsTheTableAsItWasAndAsItIsNow) {
    // Declared ahead of Connect(), so it is in place before the window is created.
    TTestStationRecords records;
    Connect();
    TypeIntoCell(1, 2, "30"); // SR20's "Max. sens. (uV)"
    dialogs->Answer = TAnswer::No;
    Click("btnSaveAnalogSensorDefinitionsToPyralo");
    EXPECT_EQ(records.Events("sensor table saved"), QJsonArray()) << "declined";
    dialogs->Answer = TAnswer::Yes;
    Click("btnSaveAnalogSensorDefinitionsToPyralo");
    ASSERT_EQ(dialogs->Informations.value(1), "Sensor table transferred.");

    const QJsonArray events = records.Events("sensor table saved");
    ASSERT_EQ(events.size(), 1);
    const QJsonObject e = events[0].toObject();
    EXPECT_EQ(e["serial"].toString(), "PY-0012345");
    EXPECT_EQ(e["device_name"].toString(), "PYRALO");
    // 7500 thousandths of a microvolt show as 8, the full scale of 200000
    // hundredths as 2000.
    EXPECT_EQ(e["payload"].toObject()["Before"].toArray(),
              (QJsonArray{RecordedRow("SR20", 7, 25), RecordedRow("CMP10", 8, 14)}));
    EXPECT_EQ(e["payload"].toObject()["After"].toArray(),
              (QJsonArray{RecordedRow("CMP10", 8, 14), RecordedRow("SR20", 7, 30)}));
}

TEST_F(SensorPages, ATableThatWasNotReplacedLeavesNoRecord) {
    TTestStationRecords records;
    TSimFaults faults;
    // The second row is refused after the erase, so the instrument's memory was touched but ends
    // with its old table. That counts as not replaced.
    faults.FailAdd = {2};
    Connect(Instrument(), faults);
    Click("btnSaveAnalogSensorDefinitionsToPyralo");
    ASSERT_EQ(dialogs->Warnings.size(), 1) << "the instrument refused a row";
    EXPECT_EQ(records.Events("sensor table saved"), QJsonArray());
}

// The same file put by the window (LOAD FROM FILE, SAVE TO PYRALO) and by
// `pyralo2-cli sensors put`, each to a unit holding the same table: the same event.
TEST_F(SensorPages, TheWindowRecordsATableAsSensorsPutDoes) {
    TTestStationRecords records;
    const QString file = dir.filePath("bench-set.xml");
    // These rows use the units of the grid and the file, so 9 means 9 microvolts. CM21 differs in
    // its NotNegative flag and full scale, to show that both reach the record.
    TSensorRow cm21{"CM21", 9, 20, "", "W/m2", "Wh/m2", 3600, 1, true, 1500};
    TSensorRow lite{"SP-LITE", 60, 100, "", "W/m2", "Wh/m2", 3600, 1, false, 2000};
    SaveSensorFile(file, {cm21, lite});
    Connect();
    dialogs->OpenAnswer = file;
    Click("btnLoadAnalogSensorDefinitionsFromFile");
    Click("btnSaveAnalogSensorDefinitionsToPyralo");
    // The first message reports the loaded file, so the transfer is the second.
    ASSERT_EQ(dialogs->Informations.value(1), "Sensor table transferred.")
        << dialogs->Warnings.join('|').toStdString();

    // A second unit is needed because the window has already overwritten the first one's table.
    // The event contains the rows held before, so both saves must start from the same state.
    TSimulatedInstrument twin(Instrument());
    twin.start();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Sends the client's records to a folder of their own, so its event can be told apart from the
    // window's.
    env.insert("XDG_DATA_HOME", dir.filePath("client-data"));
    env.remove("PYRALO_EXTRA_CABLES");
    // The client is a separate process talking to the twin in this one, so events have to be
    // processed here while it runs.
    const TProgramRun put = RunServingEvents(
        PYRALO_CLI_PATH, {"--port", twin.devicePath(), "sensors", "put", file}, env, 60000);
    ASSERT_EQ(put.ExitCode, 0) << put.Err.toStdString();

    const QJsonArray window = records.Events("sensor table saved");
    const QJsonArray client =
        EventsOfKind(ReadRecordedEvents(dir.filePath("client-data/PYRALO2/records.sqlite")),
                     "sensor table saved");
    ASSERT_EQ(window.size(), 1);
    ASSERT_EQ(client.size(), 1);
    for (const char* field : {"serial", "device_name", "payload"})
        EXPECT_EQ(window[0].toObject()[field], client[0].toObject()[field]) << field;
    // Equality alone would also hold for two payloads lacking the same thing, so the rows are
    // checked against known values as well.
    EXPECT_EQ(
        window[0].toObject()["payload"].toObject()["After"].toArray(),
        (QJsonArray{RecordedRow("CM21", 9, 20, true, 1500), RecordedRow("SP-LITE", 60, 100)}));
}

// ADD TO REPORT records the twelve lines it adds, each time, naming the
// instrument whose comparison the page shows.
TEST_F(SensorPages, AddToReportRecordsTheTwelveLinesOfTheComparisonShown) {
    TTestStationRecords records;
    TInstrumentState state = Instrument();
    // The reference is a digital sensor with a serial number and the compared one an analog sensor
    // with a sensitivity. The report has a line for each of these, and the names, dates and
    // numbers all differ so that swapped fields would show.
    TDigitalSensorInfo reference;
    setTextField(reference.SensorModel, QStringLiteral("SMP11"));
    reference.SensorSerial = 190042;
    reference.SensorCalDate = TClockDate{2025, 1, 20};
    TAnalogSensorInfo compared;
    setTextField(compared.SensorModel, QStringLiteral("CMP3"));
    // Thousandths again: 12450 appears in the report as 12.45.
    compared.Sensitivity = 12450;
    compared.SensorCalDate = TClockDate{2024, 9, 30};
    state.Compare.RefType = stSmart0;
    state.Compare.DutType = stAnalog;
    state.Compare.RefSensor = TAnySensorInfo::from(reference);
    state.Compare.DutSensor = TAnySensorInfo::from(compared);
    // The fields start with the seconds and end with the year: 0, 30, 6 is 06:30:00 and 2, 5, 2025
    // is 2 May 2025.
    state.Compare.BeginCompare = TClockDateTime{0, 30, 6, 0, 2, 5, 2025};
    state.Compare.EndCompare = TClockDateTime{0, 0, 18, 0, 9, 5, 2025};
    state.Compare.RefTotal = 2000000;
    state.Compare.DutTotal = 1950000;
    // Must stay after all the assignments above, since the checksum is taken over the values as
    // they are at this moment.
    state.Compare.CRC = state.Compare.computeCRC();
    Connect(state);
    Click("btnComparison");
    EXPECT_EQ(records.Events("comparison added"), QJsonArray()) << "shown, not yet added";
    Click("btnAddToReport");
    Click("btnAddToReport");

    const QJsonArray events = records.Events("comparison added");
    // Adding the same comparison twice gives two events; repeats are not merged.
    ASSERT_EQ(events.size(), 2) << "one per ADD TO REPORT";
    // Each line is a label filled with dots, a tab and the value. The error is 50 out of 1950, or
    // 2.56 %, shown as 2.6; measured against 2000 it would be 2.5.
    const QJsonArray expected{"Start of compare.................\t2025-05-02 06:30:00",
                              "End of compare...................\t2025-05-09 18:00:00",
                              "Reference sensor model...........\tSMP11",
                              "Reference sensor serial..........\t190042",
                              "Reference sensor calibration date\t2025-01-20",
                              "Compared sensor model............\tCMP3",
                              "Compared sensor sensitivity......\t12.45",
                              "Analog input calibration date....\t2024-09-30",
                              "Accumulated Wh/m2 reference......\t2000",
                              "Accumulated Wh/m2 compared.......\t1950",
                              "Error of compared vs reference...\t2.6%",
                              QString(55, '-')};
    for (const auto& e : events) {
        EXPECT_EQ(e.toObject()["serial"].toString(), "PY-0012345");
        EXPECT_EQ(e.toObject()["payload"].toObject()["Lines"].toArray(), expected);
    }
}
