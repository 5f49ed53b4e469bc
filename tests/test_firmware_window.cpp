// "UPDATE PYRALO FIRMWARE" in the main window against the simulated instrument:
// the file dialog, the OK/Cancel question, progress and Cancel on the download
// bar, and the box that says how the upload ended.
#include "DemoInstrument.h"
#include "dmComms.h"
#include "FakeUserDialogs.h"
#include "frmMain.h"
#include "FTDI_VCOM.h"
#include "IniFile.h"
#include "PtyPeer.h"
#include "SimulatedInstrument.h"
#include "StationRecords.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

using namespace pyralo;
using namespace pyralo::test;

namespace {

// Runs the real main window against a simulated instrument, with dialogs that record what was
// asked and give preset answers. A test calls Connect, sets dialogs->OpenAnswer to the file to be
// "chosen", clicks btnFirmwareUpdate and then compares the recorded texts with what the simulator
// received. The results are read straight after the click, so the tests depend on the upload being
// over when Click returns. Whatever exists only during the upload has to be caught in a signal
// handler or dialog callback connected beforehand.
class FirmwareWindow : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The enumerator's lambda reads this list through `this` at the time of the call, so assigning
    // to it is how a test plugs a cable in. It has to outlive the form.
    QList<TSerialDeviceInfo> devices;
    std::unique_ptr<TSimulatedInstrument> sim;
    // Not owned: the object belongs to the form, which receives it through the options. The
    // pointer is valid only while that form exists, and Connect sets it anew.
    TFakeUserDialogs* dialogs = nullptr;
    // Declared last and therefore destroyed first, before the simulator it talks to, the device
    // list its enumerator reads and the folder with its INI files.
    std::unique_ptr<TMainForm> form;

    // Called by the tests rather than from SetUp, because some need another instrument state. A
    // test that connects repeatedly resets form and then sim beforehand; otherwise the assignment
    // to sim would destroy the old simulator while the old window still existed. The ASSERT at the
    // end leaves this helper only, not the test that called it.
    void Connect(TInstrumentState state = TInstrumentState::defaults()) {
        sim = std::make_unique<TSimulatedInstrument>(std::move(state));
        sim->start();
        TMainFormOptions options;
        options.Parts = &LinkedWindowParts();
        options.Enumerator = std::make_unique<TListedSerialEnumerator>([this] { return devices; });
        auto fake = std::make_unique<TFakeUserDialogs>();
        // The plain pointer is taken before the move, since `fake` is null afterwards.
        dialogs = fake.get();
        options.Dialogs = std::move(fake);
        options.GlobalData = std::make_unique<TGlobalData>(dir.filePath("PYRALO.ini"), dir.filePath("service.ini"));
        form = std::make_unique<TMainForm>(std::move(options));
        // Replaced by a function that does nothing, so that a link followed in the window does not
        // start a browser on the test machine.
        form->OpenUrl = [](const QUrl&) {};
        form->show();
        // The cable appears only after the window is shown and is then announced by an explicit
        // check, as if plugged in by a user. The simulator has been started by now, so its device
        // path exists.
        devices = {InstrumentCable(sim->devicePath())};
        form->CommsData().FTDIDetector().CheckForDeviceChanges();
        Click("btnConnect");
        ASSERT_TRUE(form->CommsData().Connected());
    }

    // EXPECT is used because ASSERT cannot stand in a function that returns a value. With a wrong
    // name the failure is reported with that name and null is returned, which the callers do not
    // check.
    template <class T = QWidget> T* Control(const char* name) {
        auto* control = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    // Sends mouse events to the button instead of calling its slot, so the path from the user's
    // click is tested too.
    void Click(const char* name) { QTest::mouseClick(Control<QAbstractButton>(name), Qt::LeftButton); }

    // Writes a binary image whose content depends on its size alone: two images of equal size hold
    // the same bytes. QFile's destructor closes the file on return, so the data is on disk before
    // the window opens it.
    QString ImageFile(const char* name, int size) {
        QByteArray bytes(size, 0);
        // Only the low eight bits are kept: byte 0 is 1, byte 1 is 14, and byte 20 is 261 - 256 =
        // 5. The checksum 8253 expected for 1000 bytes depends on this pattern, so changing it
        // means working that value out again.
        for (int i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 13 + 1);
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
};

} // namespace

TEST_F(FirmwareWindow, UploadAsksShowsProgressAndReportsCompletion) {
    Connect();
    dialogs->OpenAnswer = ImageFile("fw.bin", 1000);
    std::vector<std::pair<int, int>> bar; // (value, maximum) while it runs
    auto* progress = form->CommsDownloadProgressBar;
    // Sticky: once seen visible it stays true. The button is hidden again when the click returns,
    // so its visibility has to be sampled while the bar moves.
    bool cancelShown = false;
    QObject::connect(progress, &QProgressBar::valueChanged, [&](int v) {
        // The maximum is stored with the value because it may differ by the time the upload has
        // ended.
        bar.emplace_back(v, progress->maximum());
        cancelShown = cancelShown || Control("btnCancelDownload")->isVisible();
    });
    // Three outcomes are kept apart: empty means the question never came, false that Cancel was
    // hidden beside it, true that it was visible. A plain bool starting at false would pass even
    // if nothing had been asked.
    std::optional<bool> cancelBesideQuestion;
    dialogs->OnOkCancel = [&] { cancelBesideQuestion = Control("btnCancelDownload")->isVisible(); };
    Click("btnFirmwareUpdate");

    ASSERT_EQ(dialogs->OpenRequests.size(), 1u);
    EXPECT_EQ(dialogs->OpenRequests[0].Title, "Select a firmware update file");
    EXPECT_TRUE(dialogs->OpenRequests[0].Filter.contains("*.hex *.s19 *.s28 *.s37 *.srec *.mot"));
    EXPECT_TRUE(dialogs->OpenRequests[0].Filter.contains("(*.bin)"));
    EXPECT_TRUE(dialogs->OpenRequests[0].Filter.contains("All files (*)"));
    ASSERT_EQ(dialogs->OkCancelQuestions.size(), 1);
    // The image (1000 bytes i * 13 + 1; CRC-16/MODBUS 8253 by an independent
    // reckoning) goes to 0x4000, where a binary image goes; the instrument has
    // firmware 1.2 (the simulator's).
    EXPECT_EQ(dialogs->OkCancelQuestions[0].toStdString(),
              ("The firmware from\n" + *dialogs->OpenAnswer +
               "\nwill now be transferred to the target.\n\n"
               "Image: 1000 bytes for addresses 0x004000 to 0x0043E7, checksum 8253.\n"
               "Firmware version in the PYRALO now: " +
               QLocale().toString(1.2) +
               ".\n\n"
               "Do not unplug the PYRALO or switch it off until the upload has finished.")
                  .toStdString());
    EXPECT_EQ(cancelBesideQuestion, std::optional<bool>(false)) << "nothing to cancel before OK";
    EXPECT_TRUE(cancelShown);
    EXPECT_FALSE(Control("btnCancelDownload")->isVisible());
    // Asks only that the bar reached 1000 of 1000 at some moment; the steps before it are left
    // open.
    EXPECT_TRUE(std::find(bar.begin(), bar.end(), std::pair{1000, 1000}) != bar.end());
    EXPECT_EQ(progress->value(), 0) << "reset after the upload";
    EXPECT_NE(progress->maximum(), 0) << "an empty bar after the upload, not a busy marquee";
    EXPECT_EQ(dialogs->Informations, QStringList{"The firmware upload is complete: 1000 bytes were transferred.\n"
                                                 "The PYRALO now reports firmware version " +
                                                 QLocale().toString(1.2) + "."});
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('|').toStdString();
    EXPECT_EQ(sim->state().Firmware.Received.size(), 1000u);
    EXPECT_TRUE(sim->state().Firmware.isComplete());
    EXPECT_TRUE(Control("btnFirmwareUpdate")->isEnabled());
}

TEST_F(FirmwareWindow, CancelButtonStopsTheUpload) {
    Connect();
    dialogs->OpenAnswer = ImageFile("fw-cancel.bin", 5000);
    auto* progress = form->CommsDownloadProgressBar;
    QObject::connect(progress, &QProgressBar::valueChanged, [&](int v) {
        // The click is made from inside the progress signal, which ties the cancellation to a byte
        // count instead of to timing. That is why the test can expect exactly 500 bytes below.
        if (v >= 500 && Control("btnCancelDownload")->isVisible())
            QTest::mouseClick(Control<QAbstractButton>("btnCancelDownload"), Qt::LeftButton);
    });
    Click("btnFirmwareUpdate");
    // If the upload ended in an error instead of a cancellation, the error texts are printed with
    // the failure.
    ASSERT_EQ(dialogs->Warnings.size(), 1) << dialogs->Errors.join('|').toStdString();
    EXPECT_TRUE(dialogs->Warnings[0].startsWith("The firmware upload was cancelled after 500 of 5000 bytes."))
        << dialogs->Warnings[0].toStdString();
    EXPECT_TRUE(sim->state().Firmware.Cancelled);
    // The simulator's own count has to agree with the number in the warning, so no further block
    // arrived after the click.
    EXPECT_EQ(sim->state().Firmware.Received.size(), 500u);
}

// Three ways to end without an upload, and then a file dialog that was dismissed, all on one
// connection. The recorded lists are not cleared in between, so the expected sizes are running
// totals: a question counted in an earlier step is still counted later.
TEST_F(FirmwareWindow, RefusalInvalidImageAndDeclinedQuestion) {
    TInstrumentState registering = TInstrumentState::defaults();
    registering.Registering = true;
    Connect(registering);

    dialogs->OpenAnswer = ImageFile("fw-refused.bin", 300);
    bool cancelEverShown = false;
    auto* cancelButton = Control("btnCancelDownload");
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { cancelEverShown = cancelEverShown || cancelButton->isVisible(); });
    // A timer with interval 0 fires whenever the event loop has no other events waiting, so it
    // samples the button as often as possible while the click is handled. The progress signal
    // would not do here, since a refused upload need not move the bar.
    watch.start(0);
    Click("btnFirmwareUpdate");
    watch.stop();
    EXPECT_EQ(dialogs->Informations,
              QStringList{"The PYRALO is in a registration and cannot be updated at the moment."});
    EXPECT_FALSE(cancelEverShown) << "a refused upload has nothing to cancel";

    const QString bad = dir.filePath("fw-bad.hex");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A well-formed Intel HEX record: 04 + 00 + 00 + 00 + 01 + 02 + 03 + 04 = 0x0E, and 0x100 -
    // 0x0E = 0xF2. The refusal is therefore about the format and not about a wrong checksum.
    f.write(":0400000001020304F2\n");
    f.close();
    dialogs->OpenAnswer = bad;
    Click("btnFirmwareUpdate");
    ASSERT_EQ(dialogs->Errors.size(), 1);
    EXPECT_TRUE(dialogs->Errors[0].startsWith("Not a valid firmware image.\nline 1 is not an S-record"))
        << dialogs->Errors[0].toStdString();
    // The one question counted here belongs to the refused upload above: that refusal came from
    // the instrument, after OK.
    EXPECT_EQ(dialogs->OkCancelQuestions.size(), 1) << "an invalid image is never offered for upload";

    // Taken just before the declined upload, because connecting and the refused attempt have
    // already sent requests.
    const uint64_t requests = sim->requestCount();
    dialogs->OkCancelAnswer = false;
    dialogs->OpenAnswer = ImageFile("fw-declined.bin", 300);
    Click("btnFirmwareUpdate");
    EXPECT_EQ(dialogs->OkCancelQuestions.size(), 2);
    EXPECT_EQ(sim->requestCount(), requests) << "nothing sent after Cancel";
    EXPECT_EQ(dialogs->Informations.size(), 1);
    EXPECT_EQ(dialogs->Errors.size(), 1);

    // An empty optional stands for a file dialog closed without a choice.
    dialogs->OpenAnswer.reset();
    Click("btnFirmwareUpdate");
    EXPECT_EQ(dialogs->OkCancelQuestions.size(), 2) << "no file chosen: nothing happens";
}

// EXIT and the close box during an upload ask first. No lets the upload finish and
// the program stay; Yes stops it at the next block (the instrument is told to
// discard it and the user told so) and then ends the program. Only the close box
// saves the window's place, as on every close.
TEST_F(FirmwareWindow, LeavingDuringAnUploadAsksAndStopsItFirst) {
    // The two ways of leaving are crossed with the two answers, which gives four rounds. Each has
    // a new window and simulator, while the folder is shared by all of them.
    struct Case {
        const char* Name;
        bool CloseBox;
        TAnswer Answer;
    };
    for (const Case& c : {Case{"EXIT, No", false, TAnswer::No}, Case{"EXIT, Yes", false, TAnswer::Yes},
                          Case{"close box, No", true, TAnswer::No}, Case{"close box, Yes", true, TAnswer::Yes}}) {
        SCOPED_TRACE(c.Name);
        Connect();
        int quits = 0;
        // Counts instead of quitting, so the test process lives on and an EXIT answered with Yes
        // can be checked afterwards.
        form->Quit = [&quits] { ++quits; };
        dialogs->Answer = c.Answer;
        dialogs->OpenAnswer = ImageFile("fw-leave.bin", 5000);
        bool asked = false;
        QObject::connect(form->CommsDownloadProgressBar, &QProgressBar::valueChanged, [&](int v) {
            // After No the upload goes on and the bar keeps moving, so without the flag every
            // later step would try to leave again and the question would be recorded more than
            // once.
            if (v < 500 || asked)
                return;
            // Set before leaving is attempted: a progress signal arriving while the question is
            // being handled then finds it already true.
            asked = true;
            if (c.CloseBox)
                form->close();
            else
                QTest::mouseClick(Control<QAbstractButton>("btnExit"), Qt::LeftButton);
        });
        Click("btnFirmwareUpdate");

        EXPECT_EQ(dialogs->Questions, QStringList{UploadRunningQuestion});
        EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('|').toStdString();
        // The presence of the stored width is taken as the sign that the window's place was saved;
        // its value does not matter.
        const bool geometrySaved =
            TIniFile(dir.filePath("PYRALO.ini")).ReadInteger("MainForm", "Width").has_value();
        if (c.Answer == TAnswer::No) {
            EXPECT_EQ(quits, 0);
            EXPECT_TRUE(form->isVisible());
            EXPECT_TRUE(sim->state().Firmware.isComplete());
            ASSERT_EQ(dialogs->Informations.size(), 1);
            EXPECT_TRUE(dialogs->Informations[0].startsWith(
                "The firmware upload is complete: 5000 bytes were transferred.\n"))
                << dialogs->Informations[0].toStdString();
            EXPECT_FALSE(geometrySaved);
        } else {
            EXPECT_EQ(quits, 1);
            EXPECT_TRUE(sim->state().Firmware.Cancelled);
            // Only an upper bound: the test does not fix at which block a Yes takes effect.
            EXPECT_LT(sim->state().Firmware.Received.size(), 5000u);
            ASSERT_EQ(dialogs->Warnings.size(), 1);
            EXPECT_TRUE(dialogs->Warnings[0].startsWith("The firmware upload was cancelled after"));
            EXPECT_EQ(geometrySaved, c.CloseBox);
            // With EXIT the window stays visible, because ending the program is left to Quit,
            // which merely counts here. The close box hides the window itself.
            EXPECT_EQ(form->isVisible(), !c.CloseBox);
        }
        // The window goes before the instrument it is connected to. From here until the next
        // Connect, `dialogs` points at a destroyed object.
        form.reset();
        sim.reset();
        // The folder outlives the round, so a width saved in one round would otherwise be found in
        // the next.
        QFile::remove(dir.filePath("PYRALO.ini"));
    }
}

// A file named as S-records that is not one, or not whole, is refused with why;
// nothing is asked and not one request reaches the instrument.
TEST_F(FirmwareWindow, FileThatIsNotWhatItsNameSaysIsRefusedAndNothingSent) {
    Connect();
    // Both records are correct in themselves, so a case fails only for what it adds or leaves out.
    // In the second, 04 + 01 + 00 + AA = 0xAF, whose complement is the checksum 50.
    const QByteArray records = "S1130000000102030405060708090A0B0C0D0E0F74\nS1040100AA50\n";
    struct Case {
        const char* name;
        // A QByteArray, because one content begins with a zero byte: it is built with its length
        // of 4, as a plain C string would end before its first character. In count.s19 the S5
        // record has a correct checksum (03 + 00 + 03 = 06, complement F9), so only its count of 3
        // against two data records is wrong.
        QByteArray content;
        QString reason;
    } cases[] = {
        {"comment.s19", "; build 17\n" + records + "S9030000FC\n",
         "line 1 is not an S-record: it starts with ';'"},
        {"binary.s19", QByteArray("\x00\x40\x00\x20", 4),
         "line 1 is not an S-record: it starts with byte 0x00"},
        {"noend.srec", records, "no end record"},
        {"ctrlz.mot", "S1130000000102030405060708090A0B0C0D0E0F74\n\x1AS1040100AA50\nS9030000FC\n",
         "line 2 holds an end-of-file character (Ctrl-Z) before the end of the file"},
        {"count.s19", records + "S5030003F9\nS9030000FC\n",
         "line 3: record count 3 does not match 2 data records"},
    };
    const uint64_t requests = sim->requestCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        // Emptied in each round so that the comparison below also proves that exactly one box was
        // shown.
        dialogs->Errors.clear();
        dialogs->OpenAnswer = path;
        Click("btnFirmwareUpdate");
        EXPECT_EQ(dialogs->Errors, QStringList{"Not a valid firmware image.\n" + c.reason + "\nFile: " + path});
    }
    // Never cleared in the loop, so this covers all the cases at once, as the request count below
    // does.
    EXPECT_TRUE(dialogs->OkCancelQuestions.isEmpty())
        << "a refused file is never offered for upload";
    EXPECT_EQ(sim->requestCount(), requests) << "a refused file reached the instrument";
    EXPECT_FALSE(sim->state().Firmware.Started);
    EXPECT_EQ(sim->state().Firmware.ReceivedBytes, 0u);
    EXPECT_TRUE(Control("btnFirmwareUpdate")->isEnabled());
}

// After a complete upload the instrument is asked for its firmware version
// again: the window's box and the closing message show the new one, and the
// next question starts from it. An error box names the file.
TEST_F(FirmwareWindow, VersionIsReadAgainAfterTheUploadAndErrorsNameTheFile) {
    TInstrumentState state = TInstrumentState::defaults();
    // The version is held in tenths: 12 is shown as 1.2.
    state.Factory.FirmwareVersion = 12;
    state.Firmware.BumpVersionOnComplete = true; // takes the image over as 1.3
    Connect(state);
    auto* versionBox = form->findChild<QLineEdit*>(QStringLiteral("edFWVersion"));
    ASSERT_NE(versionBox, nullptr);
    EXPECT_EQ(versionBox->text(), QLocale().toString(1.2));

    // S-records: "123456789" at 0x10, whose CRC-16/MODBUS is the known 4B37.
    const QString srec = dir.filePath("fw.s19");
    {
        QFile f(srec);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Count 0C is 12 bytes: two of address, nine of data and one checksum. The first data byte
        // lies at 0x10 and the last at 0x10 + 9 - 1 = 0x18, the range the question names.
        f.write("S10C001031323334353637383906\nS9030000FC\n");
    }
    dialogs->OpenAnswer = srec;
    Click("btnFirmwareUpdate");
    ASSERT_EQ(dialogs->OkCancelQuestions.size(), 1);
    EXPECT_TRUE(dialogs->OkCancelQuestions[0].contains(
        "Image: 9 bytes for addresses 0x000010 to 0x000018, checksum 4B37.\nFirmware version in the PYRALO now: " +
        QLocale().toString(1.2) + "."))
        << dialogs->OkCancelQuestions[0].toStdString();
    ASSERT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('|').toStdString();
    EXPECT_EQ(dialogs->Informations, QStringList{"The firmware upload is complete: 9 bytes were transferred.\n"
                                                 "The PYRALO now reports firmware version " +
                                                 QLocale().toString(1.3) + "."});
    EXPECT_TRUE(sim->state().Firmware.Applied);
    // The box in the window is compared as well as the message, since both have to follow the
    // version read after the upload.
    EXPECT_EQ(versionBox->text(), QLocale().toString(1.3));

    // The next question names the version read afterwards.
    dialogs->OkCancelAnswer = false;
    Click("btnFirmwareUpdate");
    ASSERT_EQ(dialogs->OkCancelQuestions.size(), 2);
    EXPECT_TRUE(
        dialogs->OkCancelQuestions[1].contains("Firmware version in the PYRALO now: " + QLocale().toString(1.3) + "."))
        << dialogs->OkCancelQuestions[1].toStdString();

    // A block without reply: the error box says how far it got and names the file.
    TSimFaults faults;
    // Set only now, after one complete upload, so that the same connection first works and then
    // falls silent partway.
    faults.FirmwareSilentFromBlock = 2;
    sim->setFaults(faults);
    // Put back to OK: the declined question above left it at false, and the upload would not
    // start.
    dialogs->OkCancelAnswer = true;
    dialogs->OpenAnswer = ImageFile("fw-lost.bin", 600);
    Click("btnFirmwareUpdate");
    ASSERT_EQ(dialogs->Errors.size(), 1);
    EXPECT_TRUE(dialogs->Errors[0].startsWith(
        "Device did not respond to firmware datablock.\nThe upload stopped after 250 of 600 bytes"))
        << dialogs->Errors[0].toStdString();
    // Only the beginning and the end of the text are compared; what stands between them is left
    // open.
    EXPECT_TRUE(dialogs->Errors[0].endsWith("\nFile: " + *dialogs->OpenAnswer)) << dialogs->Errors[0].toStdString();
}

// Each upload that reached the instrument leaves one event, as `firmware
// upload` records it: the image's length and CRC, how far it got, the result;
// the instrument named by what it reports after a completed upload. A declined
// question and a refused file reach nothing and leave nothing.
TEST_F(FirmwareWindow, EachUploadThatReachedTheInstrumentIsRecorded) {
    struct Case {
        const char* Name;
        int Size; // bytes of the image; 0: the S-record "123456789"
        bool Registering;
        int SilentFromBlock; // 0: every block answered
        bool CancelAt500;
        int SentBytes;
        QString Result;
        QString Serial; // named only after a completed upload
    };
    // One row for each way an upload can end after reaching the instrument. The refused one still
    // leaves an event, with 0 bytes sent, because the refusal is the instrument's reply.
    const Case cases[] = {
        {"completed", 0, false, 0, false, 9, "completed", "PY-0012345"},
        {"cancelled", 5000, false, 0, true, 500, "cancelled", ""},
        {"refused", 300, true, 0, false, 0, "refused: in a registration", ""},
        {"interrupted", 600, false, 2, false, 250,
         "interrupted: Device did not respond to firmware datablock.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Made anew in each round and before the window, so the one event expected below can only
        // come from this round's upload.
        TTestStationRecords records;
        TInstrumentState state = TInstrumentState::defaults();
        state.Registering = c.Registering;
        Connect(state);
        TSimFaults faults;
        faults.FirmwareSilentFromBlock = c.SilentFromBlock;
        // Applied after connecting, so the fault can affect only what follows.
        sim->setFaults(faults);
        QString image;
        if (c.Size == 0) {
            image = dir.filePath("fw.s19");
            QFile f(image);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("S10C001031323334353637383906\nS9030000FC\n");
        } else {
            image = ImageFile("fw.bin", c.Size);
        }
        if (c.CancelAt500)
            QObject::connect(
                form->CommsDownloadProgressBar, &QProgressBar::valueChanged, [&](int v) {
                    if (v >= 500 && Control("btnCancelDownload")->isVisible())
                        QTest::mouseClick(Control<QAbstractButton>("btnCancelDownload"),
                                          Qt::LeftButton);
                });
        dialogs->OpenAnswer = image;
        Click("btnFirmwareUpdate");

        const QJsonArray events = records.Events("firmware upload");
        ASSERT_EQ(events.size(), 1);
        const QJsonObject e = events[0].toObject();
        // An event without a serial number also reads as an empty string here, which is what the
        // three uploads that were not completed expect.
        EXPECT_EQ(e["serial"].toString(), c.Serial);
        const QJsonObject p = e["payload"].toObject();
        EXPECT_EQ(p["File"].toString(), image);
        // The hash is that of the file as chosen, text of the S-records included, and is worked
        // out by a separate helper for comparison.
        EXPECT_EQ(p["Sha256"].toString(), PythonSha256({image})[image].toString());
        // The length is that of the image, not of the file: the S-record file is longer than the 9
        // data bytes it carries.
        EXPECT_EQ(p["Length"].toInt(), c.Size == 0 ? 9 : c.Size);
        EXPECT_EQ(p["SentBytes"].toInt(), c.SentBytes);
        EXPECT_EQ(p["Result"].toString(), c.Result);
        EXPECT_EQ(p["Port"].toString(), sim->devicePath());
        if (c.Size == 0) {
            EXPECT_EQ(p["Crc"].toString(), "4B37") << "CRC-16/MODBUS of \"123456789\"";
        }

        // Asked and declined, then a file that is no image: nothing more.
        dialogs->OkCancelAnswer = false;
        dialogs->OpenAnswer = ImageFile("fw-declined.bin", 300);
        Click("btnFirmwareUpdate");
        // Back to OK, so that the file that does not exist is stopped by being unreadable and not
        // by a declined question.
        dialogs->OkCancelAnswer = true;
        dialogs->OpenAnswer = dir.filePath("missing.s19");
        Click("btnFirmwareUpdate");
        // Still the one event of the real upload.
        EXPECT_EQ(records.Events("firmware upload").size(), 1);
        form.reset();
        sim.reset();
    }
}
