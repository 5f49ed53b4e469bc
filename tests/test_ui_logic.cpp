// The main window's logic without the window: the enabling table, the factory
// settings texts and the routing of unsolicited blocks.
#include "Allowances.h"
#include "ConnectionFlow.h"
#include "FactorySettingsText.h"
#include "FakeUserDialogs.h"
#include "ServiceActions.h"
#include "dmComms.h"
#include "frmSelectCOMPort.h"

#include <QListWidget>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace pyralo;
using namespace pyralo::test;

namespace {

// Expected state of one control; nullopt = the rule must leave it alone.
struct TExpected {
    std::optional<bool> Enabled;
    std::optional<bool> Visible;
};

// Controls lists just the controls a row makes a claim about; a control missing from it is not
// checked for that row, so a new rule can be added without touching the older rows.
struct TAllowanceCase {
    const char* Name;
    TAllowanceConditions Conditions;
    std::map<QString, TExpected> Controls;
};

// Builds the base conditions of a row. The multimeter, operator, printer, sensor row and
// calibration fields stay as a new TAllowanceConditions has them, and With and Running change them
// on top of this result.
TAllowanceConditions When(bool connected, bool busy, bool found, TServicelevel level = slUser) {
    TAllowanceConditions c;
    c.Connected = connected;
    c.Busy = busy;
    c.CompatiblePortFound = found;
    c.Service = level;
    return c;
}

// Works on its own copy of c, so calls nest: With(When(true, false, true), true, true, false,
// false) is connected and idle with a multimeter and an operator but no printer. The four flags
// are plain bools, so a swapped pair compiles and quietly tests another case.
TAllowanceConditions With(TAllowanceConditions c, bool multimeter, bool operatorNamed, bool printer, bool rows) {
    c.MultimeterOnline = multimeter;
    c.OperatorNamed = operatorNamed;
    c.PrinterSelected = printer;
    c.SensorTableHasRows = rows;
    return c;
}

// Applied outermost, so a running row differs from its ready counterpart in this one flag and a
// changed button state can be put down to the running calibration.
TAllowanceConditions Running(TAllowanceConditions c) {
    c.CalibrationRunning = true;
    return c;
}

// Stands for an empty optional in the table. It is compared like the other values: Same demands
// that the rule sets nothing, so a rule that sets true or false there fails the row.
constexpr std::nullopt_t Same = std::nullopt;

} // namespace

// Each row gives conditions and the control states that must follow. The rows for
// btnNewCalibration show the method: with connection, multimeter, operator and printer all present
// it is enabled even while busy, then one row for each takes away a single condition and expects
// false, and a running calibration turns it off as well while btnAbortCalibration turns on.
TEST(Allowances, TableOverConditions) {
    const TAllowanceCase cases[] = {
        {"no cable, user level", When(false, false, false),
         {{"btnConnect", {false, true}},
          {"btnDisconnect", {false, true}},
          {"btnDownload", {false, true}},
          {"btnComparison", {false, true}},
          {"btnConfigure", {false, false}},
          {"btnFirmwareUpdate", {false, true}},
          {CalibrationTabName, {Same, false}},
          {"btnStoreFactorySettings", {Same, false}},
          {PageControlName, {Same, false}},
          {"btnSyncDateTime", {false, Same}},
          {"btnSensors", {false, true}},
          {"btnLoadAnalogSensorDefinitionsFromPyralo", {false, Same}},
          {"btnSaveAnalogSensorDefinitionsToPyralo", {false, Same}},
          {"btnLoadAnalogSensorDefinitionsFromFile", {true, Same}},
          {"btnSaveAnalogSensorDefinitionsToFile", {false, Same}},
          {"btnNewCalibration", {false, Same}}}},
        {"cable found", When(false, false, true), {{"btnConnect", {true, true}}, {PageControlName, {Same, false}}}},
        {"connected and idle", When(true, false, true),
         {{"btnConnect", {false, true}},
          {"btnDisconnect", {true, true}},
          {"btnDownload", {true, true}},
          {"btnComparison", {true, true}},
          {"btnConfigure", {true, false}},
          {"btnFirmwareUpdate", {true, true}},
          {PageControlName, {Same, true}},
          {"btnSyncDateTime", {true, Same}},
          {"btnSensors", {true, true}},
          {"btnLoadAnalogSensorDefinitionsFromPyralo", {true, Same}},
          {"btnSaveAnalogSensorDefinitionsToPyralo", {false, Same}}}},
        {"connected and busy", When(true, true, true),
         {{"btnConnect", {false, true}},
          {"btnDisconnect", {false, true}},
          {"btnDownload", {false, true}},
          {"btnComparison", {false, true}},
          {"btnFirmwareUpdate", {false, true}},
          {"btnSyncDateTime", {false, Same}},
          {"btnSensors", {true, true}},
          {"btnLoadAnalogSensorDefinitionsFromPyralo", {false, Same}},
          {PageControlName, {Same, true}}}},
        {"calibration level", When(true, false, true, slCalibration),
         {{"btnConfigure", {true, true}}, {CalibrationTabName, {Same, true}}, {"btnStoreFactorySettings", {Same, false}}}},
        {"factory level", When(false, false, false, slFactory),
         {{"btnConfigure", {false, true}}, {CalibrationTabName, {Same, true}}, {"btnStoreFactorySettings", {Same, true}}}},
        {"sensor rows, connected idle", With(When(true, false, true), false, false, false, true),
         {{"btnSaveAnalogSensorDefinitionsToPyralo", {true, Same}}, {"btnSaveAnalogSensorDefinitionsToFile", {true, Same}}}},
        {"sensor rows, busy", With(When(true, true, true), false, false, false, true),
         {{"btnSaveAnalogSensorDefinitionsToPyralo", {false, Same}}, {"btnSaveAnalogSensorDefinitionsToFile", {true, Same}}}},
        {"sensor rows, disconnected", With(When(false, false, false), false, false, false, true),
         {{"btnSaveAnalogSensorDefinitionsToPyralo", {false, Same}}, {"btnSaveAnalogSensorDefinitionsToFile", {true, Same}}}},
        {"new calibration ready (busy does not matter)", With(When(true, true, true), true, true, true, false),
         {{"btnNewCalibration", {true, Same}}}},
        {"new calibration without printer", With(When(true, false, true), true, true, false, false),
         {{"btnNewCalibration", {false, Same}}}},
        {"new calibration without operator", With(When(true, false, true), true, false, true, false),
         {{"btnNewCalibration", {false, Same}}}},
        {"new calibration without multimeter", With(When(true, false, true), false, true, true, false),
         {{"btnNewCalibration", {false, Same}}}},
        {"new calibration disconnected", With(When(false, false, true), true, true, true, false),
         {{"btnNewCalibration", {false, Same}}}},
        // The calibration's own controls: correction buttons only when the
        // instrument can be asked and no calibration is using the factors; the
        // operator's choices fixed while one runs.
        {"ready, nothing running", With(When(true, false, true), true, true, true, false),
         {{"btnNewCalibration", {true, Same}},
          {"btnAbortCalibration", {false, Same}},
          {"Button1", {true, Same}},
          {"Button2", {true, Same}},
          {"Button3", {true, Same}},
          {"leOperatorName", {true, Same}},
          {"cmbPrinters", {true, Same}},
          {"NewFromFactoryCheckBox", {true, Same}}}},
        {"calibration running", Running(With(When(true, false, true), true, true, true, false)),
         {{"btnNewCalibration", {false, Same}},
          {"btnAbortCalibration", {true, Same}},
          {"Button1", {false, Same}},
          {"Button2", {false, Same}},
          {"Button3", {false, Same}},
          {"leOperatorName", {false, Same}},
          {"cmbPrinters", {false, Same}},
          {"NewFromFactoryCheckBox", {false, Same}}}},
        {"calibration running, busy", Running(With(When(true, true, true), true, true, true, false)),
         {{"btnNewCalibration", {false, Same}}, {"btnAbortCalibration", {true, Same}}, {"Button2", {false, Same}}}},
        {"corrections while busy", With(When(true, true, true), true, true, true, false),
         {{"Button1", {false, Same}}, {"Button2", {false, Same}}, {"Button3", {false, Same}}}},
        {"corrections disconnected", When(false, false, true),
         {{"Button1", {false, Same}},
          {"Button2", {false, Same}},
          {"Button3", {false, Same}},
          {"btnAbortCalibration", {false, Same}},
          {"leOperatorName", {true, Same}}}},
    };

    for (const TAllowanceCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The computed list is indexed by control name first, so the expectations can be looked up
        // in any order and a name that occurs twice is noticed.
        std::map<QString, TAllowance> computed;
        for (const TAllowance& a : ComputeAllowances(c.Conditions)) {
            // emplace does not overwrite: for a name already present it returns false in second.
            // Two rules for one control would make the window's state depend on the order in which
            // they are applied.
            EXPECT_TRUE(computed.emplace(a.Control, a).second) << "two rules for " << a.Control.toStdString();
        }
        for (const auto& [control, expected] : c.Controls) {
            SCOPED_TRACE(control.toStdString());
            // Must come before the lookups below: operator[] would insert an empty entry for an
            // unknown name and hide a misspelt or dropped control behind a confusing mismatch. As
            // an ASSERT it ends the whole test, so later rows are not run after such a failure.
            ASSERT_TRUE(computed.contains(control));
            // Both sides are optionals: empty equals only empty, so "left alone" and "disabled"
            // are told apart.
            EXPECT_EQ(computed[control].Enabled, expected.Enabled);
            EXPECT_EQ(computed[control].Visible, expected.Visible);
        }
    }
}

// The window shows the calibration and factory functions by the same table that
// the command-line client checks its commands against.
TEST(Allowances, ServiceLevelsFollowTheSharedTable) {
    // The levels build on each other: calibration adds the calibration functions, and factory
    // keeps those and adds the factory settings.
    const struct {
        TServicelevel level;
        bool calibration;
        bool factory;
    } cases[] = {
        {slUser, false, false},
        {slCalibration, true, false},
        {slFactory, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ServiceLevelName(c.level).toStdString());
        EXPECT_EQ(ServiceLevelAllows(c.level, TServiceAction::Calibration), c.calibration);
        EXPECT_EQ(ServiceLevelAllows(c.level, TServiceAction::FactorySettings), c.factory);
        // Holds Visible for each control, computed for a connected and idle instrument so that
        // just the service level differs between the cases.
        std::map<QString, std::optional<bool>> visible;
        for (const TAllowance& a : ComputeAllowances(When(true, false, true, c.level)))
            visible[a.Control] = a.Visible;
        // An optional is compared with a plain bool here. An empty one equals neither true nor
        // false, so a control that has no rule, or whose rule leaves visibility alone, fails at
        // every level instead of passing as hidden.
        EXPECT_EQ(visible["btnConfigure"], c.calibration);
        EXPECT_EQ(visible[CalibrationTabName], c.calibration);
        EXPECT_EQ(visible["btnStoreFactorySettings"], c.factory);
    }
    // The reverse question, asked of the same table: the lowest level that may perform the action,
    // in agreement with the first true in each column above.
    EXPECT_EQ(RequiredServiceLevel(TServiceAction::Calibration), slCalibration);
    EXPECT_EQ(RequiredServiceLevel(TServiceAction::FactorySettings), slFactory);
}

// Versions are stored as whole tenths: 12 reads 1.2, while 20 reads 2 because a zero decimal is
// left out. 255 is also the highest value HardwareVersionTenths accepts.
TEST(FactorySettingsText, VersionsInShortestForm) {
    const QLocale c(QLocale::C);
    EXPECT_EQ(VersionText(12, c), "1.2");
    EXPECT_EQ(VersionText(20, c), "2");
    EXPECT_EQ(VersionText(0, c), "0");
    EXPECT_EQ(VersionText(255, c), "25.5");
    EXPECT_EQ(VersionText(12, QLocale(QLocale::Dutch)), "1,2") << "the user's decimal separator";
}

// Three outcomes are kept apart. A number in range is cut to whole tenths, not rounded: 1.29 gives
// 12. Text that is no number in the locale gives 10, version 1.0, which includes "1,5" under the C
// locale. A number outside 0 to 25.5 throws: "1e3" does parse, as 1000, so it is a range error and
// not the fallback.
TEST(FactorySettingsText, HardwareVersionTenths) {
    const QLocale c(QLocale::C);
    const struct {
        const char* Text;
        int Tenths; // -1: range error
    } cases[] = {
        {"1.5", 15}, {"2.3", 23}, {"1.29", 12}, {"25.5", 255}, {"0", 0}, {" 2 ", 20},
        {"", 10},    {"abc", 10}, {"1,5", 10},  {"25.6", -1},  {"-1", -1}, {"1e3", -1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Text);
        // A negative Tenths selects the exception check; it can't clash with a real result, since
        // negative versions are themselves refused.
        if (k.Tenths < 0) {
            EXPECT_THROW(HardwareVersionTenths(QString::fromLatin1(k.Text), c), EFactorySettingsRange);
        } else {
            EXPECT_EQ(HardwareVersionTenths(QString::fromLatin1(k.Text), c), k.Tenths);
        }
    }
}

TEST(FactorySettingsText, EditedRecordKeepsOtherFieldsAndFillsTextFields) {
    // The starting record gets values that differ from what the edit produces, so a field that is
    // kept and a field that is overwritten can be told apart afterwards.
    TFactorySettings current;
    current.RecordVersion = 7;
    current.FirmwareVersion = 31;
    current.OEMType = oem_unknown;
    // 22 characters, far longer than the new name "Short": if the edit copied just the new
    // letters, index 5 would still hold the h of "much".
    setTextField(current.DeviceName, QStringLiteral("a much longer old name"));

    const TFactorySettings edited =
        EditedFactorySettings(current, {"ABCDEFGHIJKLMN", "Short", "1.2"}, QLocale(QLocale::C));
    // Read straight from the bytes, because a full field has no terminator to stop at. Of the 14
    // letters entered, L, M and N do not fit.
    EXPECT_EQ(std::string(edited.SerialNumber.begin(), edited.SerialNumber.end()), "ABCDEFGHIJK")
        << "all 11 bytes used, no terminator, the rest dropped";
    EXPECT_EQ(textField(edited.DeviceName), "Short");
    EXPECT_EQ(edited.DeviceName[5], 0) << "the old name's tail is cleared";
    EXPECT_EQ(edited.DeviceName[16], 0);
    EXPECT_EQ(edited.HardwareVersion, 12);
    // The record came in with oem_unknown, so this value is set by the edit itself and not taken
    // over from the current record.
    EXPECT_EQ(edited.OEMType, oem_tolvik);
    EXPECT_EQ(edited.RecordVersion, 7);
    EXPECT_EQ(edited.FirmwareVersion, 31);
}

namespace {

// A view that records the calibration readings; everything else is ignored.
class TRecordingView : public IConnectionView {
public:
    std::vector<TAnalogInputSample> Samples;
    // Runs inside NewPyraloData, while the flow is still handling the block; a test uses it to
    // deliver another block at that moment or to let the view fail.
    std::function<void()> DuringSample;
    void SetStatusText(int, const QString&) override {}
    void ShowCableBanner(const QString&) override {}
    void ShowIdentity(const TIdentity&) override {}
    void ShowCalibrationDate(const QString&) override {}
    void ClearIdentity() override {}
    TFactorySettingsTexts FactorySettingsEditorTexts() const override { return {}; }
    void ShowPyraloPage() override {}
    void SetReadoutTexts(const QString&) override {}
    void LoadSensorTable() override {}
    void CloseSensorTable() override {}
    void SetBusyMarquee(bool) override {}
    void ShowProgress(bool, uint32_t, uint32_t, bool) override {}
    // The sample is stored before the hook runs, so a sample whose handling then throws is still
    // counted in Samples.
    void NewPyraloData(const TAnalogInputSample& sample) override {
        Samples.push_back(sample);
        // Calling an empty std::function would throw std::bad_function_call, and tests that set no
        // hook would fail.
        if (DuringSample)
            DuringSample();
    }
    void SetAllowances() override {}
};

// Lays out a block as the flow receives it: one code byte, then the sample's own serialised bytes.
// The default code, 32, is the one that is passed on as a calibration reading.
std::vector<uint8_t> SampleBlock(int32_t counts, int32_t nanoVolts, uint8_t code = 32) {
    TAnalogInputSample s;
    s.Counts = counts;
    s.NanoVolts = nanoVolts;
    // The braces matter: they make a vector of one element holding the code, where parentheses
    // would make one of 32 zero bytes.
    std::vector<uint8_t> block{code};
    const auto bytes = s.toBytes();
    block.insert(block.end(), bytes.begin(), bytes.end());
    return block;
}

// flow is given references to the three members above it and must stay declared last: members are
// constructed in order of declaration and destroyed in reverse, so the others exist for its whole
// life.
struct UnsolicitedBlocks : ::testing::Test {
    TCommsData comms;
    TRecordingView view;
    TFakeUserDialogs dialogs;
    TConnectionFlow flow{comms, view, dialogs};

    // Takes the block by value, so a temporary can be passed and its bytes stay valid until the
    // handler returns. The call is direct, with no event loop: the effects are there when Receive
    // returns.
    void Receive(std::vector<uint8_t> block) { flow.UnsolicitedDataBlock(block.data(), static_cast<int>(block.size())); }
};

} // namespace

// Three blocks go in and one sample must come out. The second is complete but has code 33; the
// third has code 32 but lacks its last byte, so the length is checked as well as the code. The
// negative count shows that the sign survives the trip through bytes.
TEST_F(UnsolicitedBlocks, OnlyCode32GoesToTheCalibrationReadings) {
    Receive(SampleBlock(-1234, 567890));
    Receive(SampleBlock(1, 2, 33));
    auto shortBlock = SampleBlock(5, 6);
    shortBlock.pop_back();
    Receive(shortBlock);
    ASSERT_EQ(view.Samples.size(), 1u);
    EXPECT_EQ(view.Samples[0].Counts, -1234);
    EXPECT_EQ(view.Samples[0].NanoVolts, 567890);
}

TEST_F(UnsolicitedBlocks, BlockDuringHandlingIsDroppedAndAFailureClearsTheGuard) {
    view.DuringSample = [this] {
        view.DuringSample = nullptr;
        // Enters the flow a second time while the outer call is still on the stack, the way a
        // block would if it came in during a nested event loop.
        Receive(SampleBlock(2, 2)); // arrives while the first is handled
        throw std::runtime_error("reading failed");
    };
    // The exception thrown in the view must not leave this call: the flow catches it and reports
    // its text through the dialogs, once.
    Receive(SampleBlock(1, 1));
    EXPECT_EQ(view.Samples.size(), 1u) << "the nested block is dropped";
    EXPECT_EQ(dialogs.Errors, QStringList{"reading failed"});

    // Were the guard left set by the exception, this and every later block would be dropped and
    // the readings would stop. The count of 3 in second place also shows that the nested block was
    // lost for good, not queued.
    Receive(SampleBlock(3, 3));
    ASSERT_EQ(view.Samples.size(), 2u) << "the guard is cleared after the failure";
    EXPECT_EQ(view.Samples[1].Counts, 3);
}

// The list's short hint is its tool tip; the longer one goes to the status line.
TEST(PortDialog, ShortHintIsTheToolTipAndTheLongOneTheStatusTip) {
    // The form is constructed but not shown, so these texts have to be in place once the
    // constructor is done.
    pyralo::TSelectCOMPortForm form;
    EXPECT_EQ(form.windowTitle(), "Connect using...");
    EXPECT_EQ(form.ListBox->toolTip(), "Port");
    EXPECT_EQ(form.ListBox->statusTip(), "Double-click the port that has the USB in it.");
}
