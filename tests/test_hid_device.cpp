// The HID connection classes over the unix: seam with simulated devices: the
// per-device questions of the list, connecting, input reports in order to the
// device and its data ports, the exact output reports, short and failed writes,
// a device pulled while its reader waits, disconnecting while a read blocks,
// following a device through rescans, and the data port's typed views.
#include "HidDataPort.h"
#include "HidDevice.h"
#include "HidDevices.h"
#include "SimulatedGenerator.h"
#include "SimulatedHidDevice.h"
#include "WaitFor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace pyralo;
using namespace pyralo::test;

namespace {

using TBytes = std::vector<uint8_t>;

// The list the test decides, from paths; a path whose socket is gone is not listed.
struct TListedPaths {
    // Full device paths including the "unix:" prefix. Their order decides the numbers of the
    // devices, which start at 1.
    QStringList Paths;
};

class TPathEnumerator : public IHidEnumerator {
public:
    // The list takes ownership of the enumerator, so the paths are shared to let a test change
    // them between scans.
    explicit TPathEnumerator(std::shared_ptr<TListedPaths> listed) : FListed(std::move(listed)) {}
    std::optional<QList<THidDeviceInfo>> Enumerate() override {
        // mid(5) cuts off "unix:" to get the file name of the socket. The identifiers are left at
        // 0 here, so the vendor and product numbers that the tests read through THidDevices must
        // come from the devices themselves.
        QList<THidDeviceInfo> devices;
        for (const QString& path : FListed->Paths)
            if (QFile::exists(path.mid(5)))
                devices.append({path, 0, 0});
        return devices;
    }
    // Rescans only when the test asks for one.
    bool Watch(std::function<void()>) override { return true; }

private:
    std::shared_ptr<TListedPaths> FListed;
};

THidIdentity Identity(uint16_t vendor, uint16_t product, uint16_t version, QString manufacturer, QString productText,
                      QString serial) {
    // No indexed strings are filled in, so a device made from this answers an empty string for
    // each index until a test adds one.
    THidIdentity identity;
    identity.Attributes = {vendor, product, version};
    identity.Manufacturer = std::move(manufacturer);
    identity.Product = std::move(productText);
    identity.SerialNumber = std::move(serial);
    return identity;
}

// A socket file nobody listens on: listed, but every open is refused.
class TDeadSocket {
public:
    // The socket is bound but not put into the listening state. The bind creates the file, which
    // is enough for TPathEnumerator to list it, while a connection to it is refused.
    explicit TDeadSocket(const QString& path) : FPath(path) {
        const QByteArray name = QFile::encodeName(path);
        // Cleared to zero first, because the copy below brings the name without its terminating
        // zero.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
        FFd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        ::bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // Closing the descriptor does not remove the socket file; that goes with the test's temporary
    // directory.
    ~TDeadSocket() { ::close(FFd); }
    QString DevicePath() const { return QStringLiteral("unix:") + FPath; }

private:
    QString FPath;
    int FFd = -1;
};

// A transport that loses the last byte of every report it writes.
class TLastByteLost : public IHidTransport {
public:
    // Wraps a working transport, so everything but the length of a written report behaves as
    // usual.
    explicit TLastByteLost(std::unique_ptr<IHidTransport> inner) : FInner(std::move(inner)) {}
    int Write(const THidReport& report) override { return FInner->Write(report); }
    int Read(THidReport& report, int timeoutMs) override { return FInner->Read(report, timeoutMs); }
    // The inner transport gets one byte less and returns what it wrote, so for a report of 9 bytes
    // the caller sees 8. The size must be at least 1, or the subtraction would wrap around.
    int WriteReport(const uint8_t* data, size_t size) override { return FInner->WriteReport(data, size - 1); }
    int ReadReport(uint8_t* data, size_t size, int timeoutMs) override {
        return FInner->ReadReport(data, size, timeoutMs);
    }
    // Has to be passed on: the reader blocks in the inner transport, and without this call a
    // disconnect could not wake it.
    void CancelRead() override { FInner->CancelRead(); }

private:
    std::unique_ptr<IHidTransport> FInner;
};

// Runs body and gives the EUSBException's message ("" when none was raised).
template <typename Body>
QString ErrorOf(Body body) {
    // Exceptions not derived from EUSBException pass through and fail the test. That keeps an
    // unexpected error from being taken for the absence of one.
    try {
        body();
    } catch (const EUSBException& e) {
        return e.Message();
    }
    return {};
}

// One OnHidData signal, with the identifier kept apart from the eight data bytes as the signal
// delivers them.
struct TReceivedReport {
    uint8_t ReportId;
    THidData Data;
};

class HidConnection : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        FSimA.Start(FDir.filePath("a"));
        FSimB.Start(FDir.filePath("b"));
        // The order makes a number 1 and b number 2. Both simulators are started before the list
        // is created, since TPathEnumerator leaves out paths whose socket does not exist.
        FListed->Paths = {FSimA.DevicePath(), FSimB.DevicePath()};
        FDevices = std::make_unique<THidDevices>(std::make_unique<TPathEnumerator>(FListed));
        FDevice = std::make_unique<THidDevice>();
        // A device takes its numbers from the list it is hooked to. Without a list, Connect does
        // nothing.
        FDevices->HookHidDevice(FDevice.get());
        QObject::connect(FDevice.get(), &THidDevice::OnHidData,
                         [this](uint8_t id, const THidData& data) { FReports.push_back({id, data}); });
        QObject::connect(FDevice.get(), &THidDevice::OnDisconnect, [this] { ++FDisconnects; });
        QObject::connect(FDevice.get(), &THidDevice::OnReadError,
                         [this](const QString& message) { FReadErrors << message; });
    }

    // Connects to the simulated device b (number 2) and waits until it sees the handle.
    void ConnectB() {
        FDevice->Connect(2);
        ASSERT_TRUE(FDevice->Connected());
        // Connect can return before the simulator has registered the handle, and a report sent in
        // that gap would reach nobody. ASSERT leaves only this helper, so a failure here does not
        // stop the calling test by itself.
        ASSERT_TRUE(FSimB.WaitForOpenHandles(1, 5000));
    }

    // Comes before the simulators so that it is destroyed after them, with their sockets no longer
    // in use.
    QTemporaryDir FDir;
    TSimulatedHidDevice FSimA{Identity(0x04D8, 0x00DE, 0x0002, "Microchip Technology Inc.",
                                       "MCP2210 USB to SPI Master", "0001234567")};
    TSimulatedHidDevice FSimB{Identity(0x16C0, 0x05DF, 0x0110, QStringLiteral("Stra\u00DFe Ger\u00E4te"),
                                       "Relay board", "RB-42")};
    std::shared_ptr<TListedPaths> FListed = std::make_shared<TListedPaths>();
    // The device is declared after the list and so is destroyed first in the normal case.
    // AttachingAndDetachingKeepBothSidesInStep covers the opposite order.
    std::unique_ptr<THidDevices> FDevices;
    std::unique_ptr<THidDevice> FDevice;
    std::vector<TReceivedReport> FReports;
    int FDisconnects = 0;
    QStringList FReadErrors;
};

} // namespace

TEST_F(HidConnection, ListAnswersEachDevicesQuestions) {
    ASSERT_EQ(FDevices->NumberOfHidDevices(), 2);
    EXPECT_EQ(FDevices->DevicePath(1), FSimA.DevicePath());
    EXPECT_EQ(FDevices->DevicePath(2), FSimB.DevicePath());
    // Asking for a path beyond the end gives an empty string, whereas the questions that need the
    // device itself raise an error for such a number.
    EXPECT_EQ(FDevices->DevicePath(3), QString());

    EXPECT_EQ(FDevices->VendorId(1), 0x04D8);
    EXPECT_EQ(FDevices->ProductId(1), 0x00DE);
    EXPECT_EQ(FDevices->VersionNumber(1), 0x0002);
    EXPECT_EQ(FDevices->ManufacturerString(1), "Microchip Technology Inc.");
    EXPECT_EQ(FDevices->ProductString(1), "MCP2210 USB to SPI Master");
    EXPECT_EQ(FDevices->SerialNumberString(1), "0001234567");
    EXPECT_EQ(FDevices->VendorId(2), 0x16C0);
    EXPECT_EQ(FDevices->ProductId(2), 0x05DF);
    EXPECT_EQ(FDevices->VersionNumber(2), 0x0110);
    // Not Latin-1 only: the strings are text, not bytes.
    EXPECT_EQ(FDevices->ManufacturerString(2), QStringLiteral("Stra\u00DFe Ger\u00E4te"));
    EXPECT_EQ(FDevices->SerialNumberString(2), "RB-42");

    // Each question opened the device and closed it again.
    EXPECT_TRUE(FSimA.WaitForOpenHandles(0, 5000));
    // The simulator notices a close with some delay, hence a wait and not a direct comparison. A
    // handle left open by one of the questions would make it run into its limit.
    EXPECT_TRUE(FSimB.WaitForOpenHandles(0, 5000));
}

TEST_F(HidConnection, NumbersOutsideTheListAreNotAvailable) {
    // Numbers start at 1 and two devices are listed, so 0 and 3 are the nearest wrong values on
    // either side, and -1 must not be turned into a large index.
    for (const int nr : {0, 3, -1}) {
        const QString expected = QStringLiteral("Device %1 is not available.").arg(nr);
        EXPECT_EQ(ErrorOf([&] { FDevices->VendorId(nr); }), expected);
        EXPECT_EQ(ErrorOf([&] { FDevices->ProductId(nr); }), expected);
        EXPECT_EQ(ErrorOf([&] { FDevices->VersionNumber(nr); }), expected);
        EXPECT_EQ(ErrorOf([&] { FDevices->ProductString(nr); }), expected);
        EXPECT_EQ(ErrorOf([&] { FDevices->IndexedString(nr, 1); }), expected);
        EXPECT_EQ(ErrorOf([&] { FDevice->Connect(nr); }), expected);
        // The refused Connect must leave the device as it was, without a half-made connection.
        EXPECT_FALSE(FDevice->Connected());
    }
}

TEST_F(HidConnection, ADeviceThatCannotBeOpenedHasVendorZeroButTheOtherQuestionsFail) {
    TDeadSocket dead(FDir.filePath("held"));
    FListed->Paths.append(dead.DevicePath());
    // The enumerator's Watch never calls back, so a new path is seen only after an explicit scan.
    FDevices->CheckHidDevices();
    ASSERT_EQ(FDevices->NumberOfHidDevices(), 3);
    // VendorId is the exception among the questions: it reports a device that cannot be opened as
    // 0 and raises no error. A caller can therefore go through the list without handling errors
    // for this question.
    EXPECT_EQ(FDevices->VendorId(3), 0);
    EXPECT_EQ(ErrorOf([&] { FDevices->ProductId(3); }), "Could not open device 3");
    EXPECT_EQ(ErrorOf([&] { FDevices->VersionNumber(3); }), "Could not open device 3");
    EXPECT_EQ(ErrorOf([&] { FDevices->ManufacturerString(3); }), "Could not open device 3");
    EXPECT_EQ(ErrorOf([&] { FDevices->SerialNumberString(3); }), "Could not open device 3");
    EXPECT_EQ(ErrorOf([&] { FDevice->Connect(3); }), "Could not connect to device 3");
    EXPECT_FALSE(FDevice->Connected());
    // A DeviceIndex of 0 means no device, which is possible because the list counts from 1.
    EXPECT_EQ(FDevice->DeviceIndex(), 0);
}

// Works with a simulator and list of its own, since the test changes the identity while the device
// is running.
TEST(HidStrings, IndexedLongAndMissingStrings) {
    QTemporaryDir dir;
    THidIdentity identity = Identity(1, 2, 3, "M", QString(300, QLatin1Char('p')), "S");
    identity.Indexed[4] = "Firmware 1.07";
    identity.Indexed[200] = "x=y";
    TSimulatedHidDevice sim(identity);
    sim.Start(QDir(dir.path()).filePath("dev"));
    auto listed = std::make_shared<TListedPaths>();
    listed->Paths = {sim.DevicePath()};
    THidDevices devices(std::make_unique<TPathEnumerator>(listed));
    EXPECT_EQ(devices.IndexedString(1, 4), "Firmware 1.07");
    // The value contains an equals sign and must come back whole from the saved identity.
    EXPECT_EQ(devices.IndexedString(1, 200), "x=y");
    // An index without a string is not an error, unlike a device number without a device.
    EXPECT_EQ(devices.IndexedString(1, 5), QString());
    // Indexes are one byte: 260 is not 4 (260 mod 256), nor 255.
    identity.Indexed[255] = "last";
    // Saved while the simulator is running and the list exists. The next question already gives
    // the new string, so the answers are not kept from an earlier one.
    ASSERT_TRUE(SaveUnixHidIdentity(sim.Path(), identity));
    EXPECT_EQ(devices.IndexedString(1, 255), "last");
    EXPECT_EQ(devices.IndexedString(1, 260), QString());
    // Cut to 255 characters.
    EXPECT_EQ(devices.ProductString(1), QString(255, QLatin1Char('p')));

    // A device that answers none of it: zeros and empty strings, no error.
    ASSERT_TRUE(QFile::remove(UnixHidIdentityPath(sim.Path())));
    // The socket still exists and can be opened; only its identity is gone. A VendorId of 0 can
    // thus mean either this or a device that cannot be opened, but ProductId separates the two, as
    // it raises an error in the second case.
    EXPECT_EQ(devices.VendorId(1), 0);
    EXPECT_EQ(devices.ProductId(1), 0);
    EXPECT_EQ(devices.ManufacturerString(1), QString());
    EXPECT_EQ(devices.IndexedString(1, 4), QString());
}

TEST_F(HidConnection, ReportsArriveInOrderAtTheDeviceAndItsDataPorts) {
    THidDataPort accepting;
    THidDataPort refusing;
    refusing.SetAcceptUSBData(false);
    // Nines differ from the zeros of an empty port and from the reports sent below, so an unwanted
    // write to the refusing port would be visible.
    const THidData untouched{9, 9, 9, 9, 9, 9, 9, 9};
    refusing.SetAsHidData(untouched);
    FDevice->HookHidDataPort(&accepting);
    FDevice->HookHidDataPort(&refusing);
    std::vector<THidData> seenByPort;
    // Reads the port from inside its own signal, which requires the port to store the new data
    // before it signals.
    QObject::connect(&accepting, &THidDataPort::OnHidData, [&] { seenByPort.push_back(accepting.AsHidData()); });
    bool refusingSignalled = false;
    QObject::connect(&refusing, &THidDataPort::OnHidData, [&] { refusingSignalled = true; });

    ConnectB();
    EXPECT_EQ(FDevice->DeviceIndex(), 2);
    EXPECT_EQ(FDevice->DevicePath(), FSimB.DevicePath());
    EXPECT_TRUE(FDevice->Reading());
    // The connection must go to number 2 alone; the first device is not touched.
    EXPECT_EQ(FSimA.OpenHandles(), 0);

    constexpr int Reports = 300;
    for (int i = 0; i < Reports; ++i) {
        // The counter is split over two data bytes so that the 300 reports stay distinct. Report
        // 299 has the identifier 299 % 7 = 5, the first data byte 0x2B and the last 0x01, as 299 =
        // 256 + 43.
        const auto b = static_cast<uint8_t>(i);
        ASSERT_EQ(FSimB.SendReport({static_cast<uint8_t>(i % 7), b, static_cast<uint8_t>(b + 1), 0, 0, 0, 0, 0,
                                    static_cast<uint8_t>(i >> 8)}),
                  1);
    }
    ASSERT_TRUE(WaitFor([&] { return FReports.size() >= Reports; }));
    // Gives surplus or doubled reports time to arrive. The exact comparison after it would miss
    // them if it followed the wait directly.
    RunEventsFor(50);
    ASSERT_EQ(FReports.size(), size_t(Reports));
    ASSERT_EQ(seenByPort.size(), size_t(Reports));
    for (int i = 0; i < Reports; ++i) {
        const auto b = static_cast<uint8_t>(i);
        const THidData expected{b, static_cast<uint8_t>(b + 1), 0, 0, 0, 0, 0, static_cast<uint8_t>(i >> 8)};
        EXPECT_EQ(FReports[size_t(i)].ReportId, i % 7) << "report " << i;
        EXPECT_EQ(FReports[size_t(i)].Data, expected) << "report " << i;
        EXPECT_EQ(seenByPort[size_t(i)], expected) << "report " << i;
    }
    // A port that refuses data neither stores it nor signals, although it is hooked to the same
    // device.
    EXPECT_EQ(refusing.AsHidData(), untouched);
    EXPECT_FALSE(refusingSignalled);

    // A short report is padded with zeros, not mixed with the one before.
    ASSERT_EQ(FSimB.SendReport({3, 0xAA}), 1);
    // The count includes the earlier reports, since FReports is not cleared in between.
    ASSERT_TRUE(WaitFor([&] { return FReports.size() == Reports + 1; }));
    EXPECT_EQ(FReports.back().ReportId, 3);
    EXPECT_EQ(FReports.back().Data, (THidData{0xAA, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(HidConnection, OutputReportsAreTheIdentifierAndEightBytes) {
    ConnectB();
    EXPECT_TRUE(FDevice->SendData(0x05, {1, 2, 3, 4, 5, 6, 7, 8}));
    // SendInt64 uses the identifier 0 and puts the most significant byte first, so the digits of
    // the constant appear in the report in reading order.
    EXPECT_TRUE(FDevice->SendInt64(0x0102030405060708));
    EXPECT_TRUE(FDevice->SendInt64(-2));
    THidDataPort port;
    // Index 0 of the LongInt view covers bytes 0 to 3 and index 3 of the SmallInt view bytes 6 and
    // 7. Bytes 4 and 5 are not written and go out as zeros.
    port.SetAsLongInt(0, 0x11223344);
    port.SetAsSmallInt(3, -1);
    FDevice->HookHidDataPort(&port);
    EXPECT_TRUE(port.SendData());

    // Sending returns before the simulator has necessarily recorded the report, so the comparison
    // waits for the fourth.
    ASSERT_TRUE(FSimB.WaitForReceived(4, 5000));
    const std::vector<TBytes> expected{
        {0x05, 1, 2, 3, 4, 5, 6, 7, 8},
        {0x00, 1, 2, 3, 4, 5, 6, 7, 8},
        {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE},
        {0x00, 0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0xFF, 0xFF},
    };
    EXPECT_EQ(FSimB.Received(), expected);

    // The open handle answers the device's questions.
    EXPECT_EQ(FDevice->VendorId(), 0x16C0);
    EXPECT_EQ(FDevice->ProductId(), 0x05DF);
    EXPECT_EQ(FDevice->VersionNumber(), 0x0110);
    EXPECT_EQ(FDevice->ProductString(), "Relay board");
    EXPECT_EQ(FDevice->SerialNumberString(), "RB-42");
    EXPECT_EQ(FDevice->ManufacturerString(), QStringLiteral("Stra\u00DFe Ger\u00E4te"));
    // An index the device does not have gives an empty string here too, as it does through the
    // list.
    EXPECT_EQ(FDevice->IndexedString(7), QString());
}

TEST_F(HidConnection, NothingIsSentOrAskedWithoutAConnection) {
    const QString notConnected = "The USB device is not connected.";
    EXPECT_EQ(ErrorOf([&] { FDevice->SendData(0, {}); }), notConnected);
    EXPECT_EQ(ErrorOf([&] { FDevice->SendInt64(1); }), notConnected);
    EXPECT_EQ(ErrorOf([&] { FDevice->VendorId(); }), notConnected);
    EXPECT_EQ(ErrorOf([&] { FDevice->ProductId(); }), notConnected);
    EXPECT_EQ(ErrorOf([&] { FDevice->VersionNumber(); }), notConnected);
    EXPECT_EQ(ErrorOf([&] { FDevice->ManufacturerString(); }), notConnected);
    EXPECT_EQ(ErrorOf([&] { FDevice->ProductString(); }), notConnected);
    EXPECT_EQ(ErrorOf([&] { FDevice->SerialNumberString(); }), notConnected);
    EXPECT_EQ(ErrorOf([&] { FDevice->IndexedString(1); }), notConnected);
    THidDataPort port;
    // A port has two ways to fail: with no device hooked it raises its own message, and once it is
    // hooked to an unconnected device the message comes from the device.
    EXPECT_EQ(ErrorOf([&] { port.SendData(); }), "There is no THidDevice connected to the THidDataPort.");
    FDevice->HookHidDataPort(&port);
    EXPECT_EQ(ErrorOf([&] { port.SendData(); }), notConnected);
    // A device on no list connects to nothing.
    THidDevice loose;
    // Without a list the number has no meaning, and Connect returns without an error. That differs
    // from a hooked device, where a wrong number raises one.
    EXPECT_EQ(ErrorOf([&] { loose.Connect(1); }), QString());
    EXPECT_FALSE(loose.Connected());
    EXPECT_TRUE(FSimA.Received().empty());
    EXPECT_TRUE(FSimB.Received().empty());
}

TEST_F(HidConnection, AWriteShorterThanTheReportFails) {
    // Has to be set before ConnectB, because the opener is used at the moment of connecting. The
    // error number is filled in by the real opener and a failed open is passed on as null.
    FDevices->SetOpener([](const QString& path, int& error) -> std::unique_ptr<IHidTransport> {
        auto inner = OpenHidDevicePath(path, error);
        if (!inner)
            return nullptr;
        return std::make_unique<TLastByteLost>(std::move(inner));
    });
    ConnectB();
    EXPECT_EQ(ErrorOf([&] { FDevice->SendData(1, {1, 2, 3, 4, 5, 6, 7, 8}); }),
              "Unable to write all bytes to the USB device.");
    // The second way of sending must check the written length as well.
    EXPECT_EQ(ErrorOf([&] { FDevice->SendInt64(7); }), "Unable to write all bytes to the USB device.");
    // The device did get eight of the nine bytes: the loss is real, and reported.
    ASSERT_TRUE(FSimB.WaitForReceived(1, 5000));
    // The identifier 1 is followed by the data bytes 1 to 7; the final 8 is the byte that was
    // lost.
    EXPECT_EQ(FSimB.Received().front(), (TBytes{1, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(HidConnection, AWriteToAPulledDeviceFails) {
    ConnectB();
    // Pulled, and its loss not yet noticed by the reader's owner.
    FSimB.Unplug();
    // No events run in this thread after Unplug, so the device still counts as connected. The
    // message therefore comes from the failed write and not from the check for a connection.
    EXPECT_EQ(ErrorOf([&] { FDevice->SendData(0, {}); }), "Unable to write to the USB device.");
}

TEST_F(HidConnection, APulledDeviceEndsTheReaderAndIsReported) {
    ConnectB();
    ASSERT_TRUE(FDevice->Reading());
    ASSERT_EQ(FSimB.SendReport({1, 2, 3, 4, 5, 6, 7, 8, 9}), 1);
    // Receiving a report first proves that the reader was running before the device is pulled.
    ASSERT_TRUE(WaitFor([&] { return FReports.size() == 1; }));

    FSimB.Unplug();
    ASSERT_TRUE(WaitFor([&] { return FDisconnects > 0; }));
    // One loss gives one error message and one disconnect, even though the reader and the device
    // both take part in ending the connection.
    EXPECT_EQ(FReadErrors, QStringList{"Unable to read from the USB device."});
    EXPECT_EQ(FDisconnects, 1);
    EXPECT_FALSE(FDevice->Connected());
    EXPECT_FALSE(FDevice->Reading());
    // The connection is cleared as a whole: handle, path and number go together, so no part of it
    // still points to the pulled device.
    EXPECT_EQ(FDevice->Handle(), nullptr);
    EXPECT_EQ(FDevice->DevicePath(), QString());
    EXPECT_EQ(FDevice->DeviceIndex(), 0);
    // The rescan that follows finds it gone and has nothing more to say.
    FDevices->CheckHidDevices();
    // Only a is left, as the pulled device removed its socket.
    EXPECT_EQ(FDevices->NumberOfHidDevices(), 1);
    RunEventsFor(50);
    EXPECT_EQ(FDisconnects, 1);
    EXPECT_EQ(FReadErrors.size(), 1);
}

TEST_F(HidConnection, DisconnectWhileAReadWaitsReturnsPromptlyAndDeliversNothingLate) {
    ConnectB();
    // Reports on their way when the disconnect comes are not delivered after it.
    for (uint8_t i = 0; i < 50; ++i)
        ASSERT_EQ(FSimB.SendReport({i, i, i, i, i, i, i, i, i}), 1);
    // Read by the reader, and waiting in this thread's queue.
    ASSERT_TRUE(FSimB.WaitUntilAllRead(5000));
    // From here on the reports have been read but not delivered, because this thread has not run
    // its events yet. That is the state in which a late delivery could happen.
    QElapsedTimer clock;
    clock.start();
    FDevice->Disconnect();
    // The reader waits without a time limit; only a woken read lets this return.
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_FALSE(FDevice->Connected());
    EXPECT_FALSE(FDevice->Reading());
    EXPECT_EQ(FDisconnects, 1);
    // Taken after Disconnect, so reports delivered during that call would be tolerated. What must
    // not happen is that running the events afterwards adds more.
    const size_t before = FReports.size();
    RunEventsFor(100);
    EXPECT_EQ(FReports.size(), before);
    // A read that was woken on purpose ends silently and is not reported as an error.
    EXPECT_TRUE(FReadErrors.isEmpty());
    EXPECT_TRUE(FSimB.WaitForOpenHandles(0, 5000));
    // A second disconnect has nothing to do.
    FDevice->Disconnect();
    EXPECT_EQ(FDisconnects, 1);

    // The same for a device destroyed while its reader waits.
    ConnectB();
    clock.restart();
    // Destroying the device has to stop its reader first, or the thread would go on using an
    // object that no longer exists.
    FDevice.reset();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(FSimB.WaitForOpenHandles(0, 5000));
    // The destroyed device has also taken itself off its list, so no dangling pointer stays
    // behind.
    EXPECT_TRUE(FDevices->HidDeviceList().isEmpty());
}

TEST_F(HidConnection, ARescanFollowsTheDeviceToItsNewNumberOrDisconnectsIt) {
    ConnectB();
    // The number belongs to the connected device. A listed but unconnected device and a number
    // beyond the list both give null.
    EXPECT_EQ(FDevices->AssociatedHidDevice(2), FDevice.get());
    EXPECT_EQ(FDevices->AssociatedHidDevice(1), nullptr);
    EXPECT_EQ(FDevices->AssociatedHidDevice(3), nullptr);

    // a leaves: b becomes number 1 and keeps working.
    FSimA.Unplug();
    // True tells that the list has changed. The connection is followed by its path, so a lower
    // number for b does not disturb it.
    EXPECT_TRUE(FDevices->CheckHidDevices());
    EXPECT_TRUE(FDevice->Connected());
    EXPECT_EQ(FDevice->DeviceIndex(), 1);
    EXPECT_EQ(FDevices->AssociatedHidDevice(1), FDevice.get());
    ASSERT_EQ(FSimB.SendReport({4, 1, 2, 3, 4, 5, 6, 7, 8}), 1);
    ASSERT_TRUE(WaitFor([&] { return FReports.size() == 1; }));
    EXPECT_EQ(FReports[0].ReportId, 4);
    // The change of number must not pass through a disconnect and a new connection.
    EXPECT_EQ(FDisconnects, 0);

    // b's path is no longer listed (its socket still there): disconnected.
    FListed->Paths = {FSimA.DevicePath()};
    // a was pulled above, so its path is filtered out by the enumerator and the scan finds nothing
    // at all. The disconnect therefore comes from the list and not from the reader, which still
    // has a working device.
    FDevices->CheckHidDevices();
    EXPECT_FALSE(FDevice->Connected());
    EXPECT_EQ(FDisconnects, 1);
    EXPECT_TRUE(FReadErrors.isEmpty());
    EXPECT_TRUE(FSimB.WaitForOpenHandles(0, 5000));
}

TEST_F(HidConnection, AttachingAndDetachingKeepBothSidesInStep) {
    // Moving a device to another list takes it off the first.
    THidDevices other(std::make_unique<TPathEnumerator>(FListed));
    // SetHidDevices on the device and HookHidDevice on the list are two ways to the same link.
    // Both have to update the pointer in the device and the entry in the list.
    FDevice->SetHidDevices(&other);
    EXPECT_TRUE(FDevices->HidDeviceList().isEmpty());
    EXPECT_EQ(other.HidDeviceList(), QList<THidDevice*>{FDevice.get()});
    other.UnhookHidDevice(FDevice.get());
    EXPECT_EQ(FDevice->HidDevices(), nullptr);
    FDevices->HookHidDevice(FDevice.get());
    EXPECT_EQ(FDevice->HidDevices(), FDevices.get());

    // DisconnectAll reaches every attached device.
    THidDevice second;
    FDevices->HookHidDevice(&second);
    // The two devices are connected to different simulators, so the handle counts show separately
    // that both were closed.
    ConnectB();
    second.Connect(1);
    ASSERT_TRUE(FSimA.WaitForOpenHandles(1, 5000));
    FDevices->DisconnectAll();
    EXPECT_FALSE(FDevice->Connected());
    EXPECT_FALSE(second.Connected());
    EXPECT_TRUE(FSimA.WaitForOpenHandles(0, 5000));
    EXPECT_TRUE(FSimB.WaitForOpenHandles(0, 5000));

    // A port follows its device; each side forgets the other when destroyed.
    auto port = std::make_unique<THidDataPort>();
    // Hooked to second first, so that the next line has to move the port and not merely add it.
    port->SetHidDevice(&second);
    FDevice->HookHidDataPort(port.get());
    EXPECT_TRUE(second.HidDataPortList().isEmpty());
    EXPECT_EQ(port->HidDevice(), FDevice.get());
    // The port is destroyed while still hooked and must remove itself, or the device would pass
    // its next report to freed memory.
    port.reset();
    EXPECT_TRUE(FDevice->HidDataPortList().isEmpty());
    THidDataPort kept;
    FDevice->HookHidDataPort(&kept);
    ConnectB();
    // This time the device is destroyed while connected, with a port still hooked. The port must
    // end up with null and the list with the other device alone.
    FDevice.reset();
    EXPECT_EQ(kept.HidDevice(), nullptr);
    EXPECT_EQ(FDevices->HidDeviceList(), QList<THidDevice*>{&second});

    // The list goes first: its device keeps its connection, then closes it itself.
    second.Connect(2);
    ASSERT_TRUE(FSimB.WaitForOpenHandles(1, 5000));
    // The connection belongs to the device and not to the list, so it survives and can still send.
    // Just the link back to the list is cleared.
    FDevices.reset();
    EXPECT_EQ(second.HidDevices(), nullptr);
    EXPECT_TRUE(second.Connected());
    EXPECT_TRUE(second.SendInt64(5));
    second.Disconnect();
    EXPECT_TRUE(FSimB.WaitForOpenHandles(0, 5000));
}

TEST_F(HidConnection, ReadersStartAndStopCleanlyOverAndOver) {
    // Repeated because mistakes in starting and stopping a thread often depend on timing and may
    // not show in a single run.
    for (int cycle = 0; cycle < 20; ++cycle) {
        FReports.clear();
        ConnectB();
        for (uint8_t i = 0; i < 5; ++i)
            ASSERT_EQ(FSimB.SendReport({static_cast<uint8_t>(cycle), i, 0, 0, 0, 0, 0, 0, 0}), 1);
        ASSERT_TRUE(WaitFor([&] { return FReports.size() == 5; })) << "cycle " << cycle;
        for (uint8_t i = 0; i < 5; ++i) {
            // The cycle number is the identifier, so a report left over from an earlier cycle
            // would be recognised. The 0xEE of the odd cycles lies outside 0 to 19 and would stand
            // out as well.
            EXPECT_EQ(FReports[i].ReportId, cycle);
            EXPECT_EQ(FReports[i].Data[0], i);
        }
        // Sometimes with reports still on their way.
        if (cycle % 2)
            FSimB.SendReport({0xEE, 0, 0, 0, 0, 0, 0, 0, 0});
        FDevice->Disconnect();
        ASSERT_TRUE(FSimB.WaitForOpenHandles(0, 5000)) << "cycle " << cycle;
    }
    // One signal for each cycle, whether or not a report was still under way.
    EXPECT_EQ(FDisconnects, 20);
    EXPECT_TRUE(FReadErrors.isEmpty());
}

// The typed views of the data port, worked out by hand from the bytes.
TEST(HidDataPortViews, ReadTheBytesMostSignificantFirst) {
    THidDataPort port;
    // Eight different bytes, so a view that read the wrong place or the wrong order would give a
    // different number.
    port.SetAsHidData({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    EXPECT_EQ(port.AsInt64(), 0x0102030405060708);
    EXPECT_EQ(port.AsLongInt(0), 0x01020304);
    EXPECT_EQ(port.AsLongInt(1), 0x05060708);
    EXPECT_EQ(port.AsSmallInt(0), 0x0102);
    EXPECT_EQ(port.AsSmallInt(3), 0x0708);
    EXPECT_EQ(port.AsByte(0), 0x01);
    EXPECT_EQ(port.AsByte(7), 0x08);
    // 0x08 = 0b1000 in byte 7: bit 3 of the whole.
    EXPECT_FALSE(port.AsBit(0));
    EXPECT_TRUE(port.AsBit(3));
    // 0x07 in byte 6: bits 8, 9, 10.
    EXPECT_TRUE(port.AsBit(8));
    EXPECT_TRUE(port.AsBit(10));
    EXPECT_FALSE(port.AsBit(11));
    // 0x01 in byte 0: bit 56.
    EXPECT_TRUE(port.AsBit(56));
    EXPECT_FALSE(port.AsBit(63));

    port.SetAsHidData({0xFF, 0xFE, 0x80, 0x00, 0x80, 0x00, 0x00, 0x01});
    // The same byte 0xFF is -1 in the signed view and 255 in the unsigned one.
    EXPECT_EQ(port.AsShortInt(0), -1);
    EXPECT_EQ(port.AsByte(0), 0xFF);
    EXPECT_EQ(port.AsShortInt(2), -128);
    EXPECT_EQ(port.AsSmallInt(0), -2);
    // Bytes 2 and 3 are 0x80 and 0x00, giving 0x8000, the lowest 16-bit value. Bytes 4 to 7 give
    // 0x80000001 in the same way, one above the lowest 32-bit value.
    EXPECT_EQ(port.AsSmallInt(1), -32768);
    EXPECT_EQ(port.AsLongInt(1), INT32_MIN + 1);
    EXPECT_EQ(port.AsInt64(), static_cast<int64_t>(0xFFFE800080000001ULL));
    EXPECT_TRUE(port.AsBit(0));
    EXPECT_TRUE(port.AsBit(63));
}

TEST(HidDataPortViews, OutOfRangeReadsZeroAndWritesNothing) {
    THidDataPort port;
    const THidData all{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // With all bits set, a stray write of 0 would change the data wherever it landed.
    port.SetAsHidData(all);
    struct TCase {
        const char* View;
        int Index;
    };
    // The upper index of each view is the first one that no longer fits: 8 bytes hold 2 LongInts,
    // 4 SmallInts, 8 single bytes or 64 bits.
    for (const TCase c : {TCase{"LongInt", 2}, {"LongInt", -1}, {"SmallInt", 4}, {"SmallInt", -1},
                          {"ShortInt", 8}, {"Byte", 8}, {"Byte", -1}, {"Bit", 64}, {"Bit", -1}}) {
        const std::string view = c.View;
        // Starts at a value other than 0, so that the check for 0 depends on the read having
        // assigned it.
        int read = -99;
        if (view == "LongInt") {
            read = port.AsLongInt(c.Index);
            port.SetAsLongInt(c.Index, 0);
        } else if (view == "SmallInt") {
            read = port.AsSmallInt(c.Index);
            port.SetAsSmallInt(c.Index, 0);
        } else if (view == "ShortInt") {
            read = port.AsShortInt(c.Index);
            port.SetAsShortInt(c.Index, 0);
        } else if (view == "Byte") {
            read = port.AsByte(c.Index);
            port.SetAsByte(c.Index, 0);
        } else {
            read = port.AsBit(c.Index);
            port.SetAsBit(c.Index, false);
        }
        EXPECT_EQ(read, 0) << view << "[" << c.Index << "]";
        EXPECT_EQ(port.AsHidData(), all) << view << "[" << c.Index << "]";
    }
}

TEST(HidDataPortViews, WritesLandOnTheirBytes) {
    THidDataPort port;
    // Bit n lies in byte 7 - n / 8 at position n % 8. Bit 0 is the lowest bit of byte 7, bit 9 is
    // 0x02 in byte 6 and bit 63 is 0x80 in byte 0.
    port.SetAsBit(0, true);
    EXPECT_EQ(port.AsHidData(), (THidData{0, 0, 0, 0, 0, 0, 0, 0x01}));
    port.SetAsBit(9, true);
    port.SetAsBit(63, true);
    EXPECT_EQ(port.AsHidData(), (THidData{0x80, 0, 0, 0, 0, 0, 0x02, 0x01}));
    // Clearing one bit must leave the other two standing.
    port.SetAsBit(0, false);
    EXPECT_EQ(port.AsHidData(), (THidData{0x80, 0, 0, 0, 0, 0, 0x02, 0x00}));

    port.SetAsSmallInt(1, -2);
    EXPECT_EQ(port.AsHidData(), (THidData{0x80, 0, 0xFF, 0xFE, 0, 0, 0x02, 0x00}));
    // Index 1 covers bytes 4 to 7 and replaces them completely, including the 0x02 that bit 9 had
    // left in byte 6.
    port.SetAsLongInt(1, 0x12345678);
    EXPECT_EQ(port.AsHidData(), (THidData{0x80, 0, 0xFF, 0xFE, 0x12, 0x34, 0x56, 0x78}));
    port.SetAsShortInt(0, -3);
    port.SetAsByte(1, 0xC4);
    EXPECT_EQ(port.AsHidData(), (THidData{0xFD, 0xC4, 0xFF, 0xFE, 0x12, 0x34, 0x56, 0x78}));
    port.SetAsInt64(-1);
    EXPECT_EQ(port.AsHidData(), (THidData{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    port.SetAsInt64(0x0A0B0C0D0E0F1011);
    EXPECT_EQ(port.AsHidData(), (THidData{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11}));
}

// The simulated generator answers the list's questions like the real bridge.
TEST(HidStrings, TheSimulatedGeneratorSaysWhatItIs) {
    QTemporaryDir dir;
    TSimulatedGenerator sim;
    const QString path = QDir(dir.path()).filePath("vg");
    sim.Start(path);
    // The enumerator is given the identifiers to list, while the strings checked below come from
    // the simulator's own identity.
    THidDevices devices(MakeSocketHidEnumerator(path, 0x07A0, 0x1025));
    ASSERT_EQ(devices.NumberOfHidDevices(), 1);
    EXPECT_EQ(devices.VendorId(1), 0x07A0);
    EXPECT_EQ(devices.ProductId(1), 0x1025);
    EXPECT_EQ(devices.ManufacturerString(1), "Microchip Technology Inc.");
    EXPECT_EQ(devices.ProductString(1), "MCP2210 USB to SPI Master");
    // Unplugged: nothing of it is left to list or ask.
    sim.Stop();
    // Stopping removes the socket, and the scan reports the change. The identity file must go too,
    // or a later device on the same path could answer with old strings.
    EXPECT_TRUE(devices.CheckHidDevices());
    EXPECT_EQ(devices.NumberOfHidDevices(), 0);
    EXPECT_FALSE(QFile::exists(UnixHidIdentityPath(path)));
}
