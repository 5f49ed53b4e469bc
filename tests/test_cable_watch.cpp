// Cable watch: the scan's Count and ComArray, and when OnArrival / OnRemove fire,
// against a fake system; a smoke test of the libudev enumerator; the port hints.
#include "FTDI_VCOM.h"
#include "PortList.h"
#include "SysfsTtyScan.h"
#include "UdevSerialEnumerator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pyralo;

namespace {

// Gives all tests one application object, which timers and event processing need. It is made when
// the test run starts and destroyed before static objects are.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // QCoreApplication keeps references to argc and argv, so both must outlive this function.
        static int argc = 1;
        static char name[] = "test_cable_watch";
        static char* argv[] = {name, nullptr};
        FApp = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { FApp.reset(); }

private:
    std::unique_ptr<QCoreApplication> FApp;
};
// Registration happens during static initialisation, before main() runs the tests; googletest
// takes ownership of the object.
const auto* const Qt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The fixture searches for 0403:6015. The two cables match it, OtherFtdi shares only the vendor,
// OtherAdapter shares neither part, and BuiltIn has no USB identity at all.
const TSerialDeviceInfo BuiltIn{"/dev/ttyS0", "", ""};
const TSerialDeviceInfo Cable{"/dev/ttyUSB0", "0403", "6015"};
const TSerialDeviceInfo SecondCable{"/dev/ttyUSB3", "0403", "6015"};
const TSerialDeviceInfo OtherAdapter{"/dev/ttyUSB1", "067b", "2303"};
const TSerialDeviceInfo OtherFtdi{"/dev/ttyUSB2", "0403", "6001"};

// The state is shared between a test and the enumerator that the detector owns, so a test can
// still alter the system after handing the enumerator over. Changing devices alone notifies
// nobody; the test must call changed itself or let the detector poll.
struct FakeSystem {
    QList<TSerialDeviceInfo> devices;
    bool available = true;
    bool reportsChanges = true;
    std::function<void()> changed;
    int enumerations = 0;
    std::optional<QByteArray> stamp;
};

class FakeEnumerator : public ISerialDeviceEnumerator {
public:
    explicit FakeEnumerator(std::shared_ptr<FakeSystem> system) : FSystem(std::move(system)) {}
    std::optional<QList<TSerialDeviceInfo>> Enumerate() override
    {
        // Counted even when the answer is nullopt, so the number tells how often the system was
        // asked.
        ++FSystem->enumerations;
        if (!FSystem->available)
            return std::nullopt;
        return FSystem->devices;
    }
    bool Watch(std::function<void()> changed) override
    {
        // The callback is kept even when the fake says it reports no changes.
        FSystem->changed = std::move(changed);
        return FSystem->reportsChanges;
    }
    // Without a value the fake offers no stamp, which is the default for tests that do not set
    // one.
    std::optional<QByteArray> ChangeStamp() override { return FSystem->stamp; }

private:
    std::shared_ptr<FakeSystem> FSystem;
};

class CableWatch : public ::testing::Test {
protected:
    std::shared_ptr<FakeSystem> FSystem = std::make_shared<FakeSystem>();
    std::unique_ptr<TFTDI_VCOM> FDetector;
    int FArrivals = 0;
    int FRemovals = 0;

    // The detector as the link sets it up: events bound, then the identifiers.
    void Start(const QList<TSerialDeviceInfo>& devices)
    {
        FSystem->devices = devices;
        FDetector = std::make_unique<TFTDI_VCOM>(std::make_unique<FakeEnumerator>(FSystem));
        FDetector->OnArrival = [this](QObject* sender) {
            EXPECT_EQ(sender, FDetector.get());
            ++FArrivals;
        };
        FDetector->OnRemove = [this](QObject* sender) {
            EXPECT_EQ(sender, FDetector.get());
            ++FRemovals;
        };
        FDetector->SetVendorID("0403");
        FDetector->SetProductID("6015");
        // Setting the identifiers already scans and raises events, so the counters restart here
        // and tests count only what follows.
        FArrivals = FRemovals = 0;
    }
};

// The cables come back as ttyUSB3, ttyUSB0: the detector filters the list but does not sort it.
// OtherFtdi shows that a matching vendor alone is not enough.
TEST_F(CableWatch, ScanListsMatchingCablesInTheSystemsOrder)
{
    Start({BuiltIn, SecondCable, OtherAdapter, OtherFtdi, Cable});
    EXPECT_EQ(FDetector->Count(), 2);
    EXPECT_EQ(FDetector->ComArray(), (QStringList{"/dev/ttyUSB3", "/dev/ttyUSB0"}));
    EXPECT_TRUE(FDetector->getCom());
}

TEST_F(CableWatch, IdentifiersAreStoredInLowerCaseAndMatchAnyCase)
{
    Start({{"/dev/ttyUSB0", "abcd", "ef01"}});
    // The setters get upper case while the device reports lower case, so the single match depends
    // on the conversion.
    FDetector->SetVendorID("ABCD");
    FDetector->SetProductID("EF01");
    EXPECT_EQ(FDetector->VendorID(), "abcd");
    EXPECT_EQ(FDetector->ProductID(), "ef01");
    EXPECT_EQ(FDetector->Count(), 1);
    EXPECT_EQ(FDetector->vz_info(), "VID & PID in hex");
    EXPECT_EQ(FDetector->version(), "v1.0");
}

// The detector is built by hand because Start resets the counters and would hide the events under
// test.
TEST_F(CableWatch, SettingIdentifiersScansAndRaisesEvents)
{
    FSystem->devices = {Cable};
    TFTDI_VCOM detector(std::make_unique<FakeEnumerator>(FSystem));
    int arrivals = 0, removals = 0;
    detector.OnArrival = [&](QObject*) { ++arrivals; };
    detector.OnRemove = [&](QObject*) { ++removals; };

    // Only the vendor is known: nothing to scan for, and the second check says "gone".
    const int enumerationsBefore = FSystem->enumerations;
    detector.SetVendorID("0403");
    EXPECT_EQ(FSystem->enumerations, enumerationsBefore);
    EXPECT_EQ(arrivals, 0);
    EXPECT_EQ(removals, 1);

    // With both identifiers known the count goes from 0 to 1, giving the first arrival.
    detector.SetProductID("6015");
    EXPECT_EQ(arrivals, 1);
    EXPECT_EQ(removals, 1) << "the cable is there: no removal";
    EXPECT_EQ(detector.ComArray(), QStringList{"/dev/ttyUSB0"});

    // Looking for a product that is not plugged in: the count drops (true, arrival),
    // then the second scan finds nothing (removal).
    detector.SetProductID("6001");
    EXPECT_EQ(arrivals, 2);
    EXPECT_EQ(removals, 2);
    EXPECT_EQ(detector.Count(), 0);
}

// One change of the device list and what it must cause. The name becomes part of the test's name,
// so it may hold only letters and digits; comArray also supplies the expected count.
struct ChangeCase {
    const char* name;
    QList<TSerialDeviceInfo> before;
    QList<TSerialDeviceInfo> after;
    int arrivals;
    int removals;
    QStringList comArray;
};

class DeviceChanges : public CableWatch, public ::testing::WithParamInterface<ChangeCase> {};

// The report is made twice with the same list: the first call must give exactly the expected
// events, the second must leave both counters as they were.
TEST_P(DeviceChanges, EventsFireOnlyWhenTheScanSaysSo)
{
    const ChangeCase& c = GetParam();
    Start(c.before);
    FSystem->devices = c.after;
    ASSERT_TRUE(FSystem->changed) << "the detector must watch the system";
    FSystem->changed();

    EXPECT_EQ(FArrivals, c.arrivals);
    EXPECT_EQ(FRemovals, c.removals);
    EXPECT_EQ(FDetector->ComArray(), c.comArray);
    EXPECT_EQ(FDetector->Count(), c.comArray.size());

    // A repeated report without a change raises nothing more.
    FSystem->changed();
    EXPECT_EQ(FArrivals, c.arrivals);
    EXPECT_EQ(FRemovals, c.removals);
}

// The rows show that events follow the whole device list, not just the cables. With a cable
// present, plugging in another adapter counts as an arrival and pulling it as a removal, although
// ComArray stays the same. With no cable before or after, the same changes raise nothing. Swapping
// the cable for another adapter keeps the number of devices at one and still gives a removal.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceChanges,
    ::testing::Values(
        ChangeCase{"CablePlugged", {BuiltIn}, {BuiltIn, Cable}, 1, 0, {"/dev/ttyUSB0"}},
        ChangeCase{"CablePulled", {BuiltIn, Cable}, {BuiltIn}, 0, 1, {}},
        ChangeCase{"OtherPluggedWithCable", {Cable}, {Cable, OtherAdapter}, 1, 0, {"/dev/ttyUSB0"}},
        ChangeCase{"OtherPulledWithCable", {Cable, OtherAdapter}, {Cable}, 0, 1, {"/dev/ttyUSB0"}},
        ChangeCase{"OtherPluggedWithoutCable", {BuiltIn}, {BuiltIn, OtherAdapter}, 0, 0, {}},
        ChangeCase{"OtherPulledWithoutCable", {OtherAdapter}, {}, 0, 0, {}},
        ChangeCase{"SecondCablePlugged", {Cable}, {Cable, SecondCable}, 1, 0, {"/dev/ttyUSB0", "/dev/ttyUSB3"}},
        ChangeCase{"FirstOfTwoCablesPulled", {Cable, SecondCable}, {SecondCable}, 0, 1, {"/dev/ttyUSB3"}},
        ChangeCase{"CableSwappedForOther", {Cable}, {OtherAdapter}, 0, 1, {}},
        ChangeCase{"NothingChanged", {BuiltIn, Cable}, {BuiltIn, Cable}, 0, 0, {"/dev/ttyUSB0"}}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// A system that gives no answer is treated as having no cables, but the report that follows must
// not raise a removal for the cable listed earlier.
TEST_F(CableWatch, SystemThatCannotBeAskedFindsNothing)
{
    Start({Cable});
    FSystem->available = false;
    EXPECT_FALSE(FDetector->getCom());
    EXPECT_EQ(FDetector->Count(), 0);
    EXPECT_TRUE(FDetector->ComArray().isEmpty());
    FSystem->changed();
    // Neither counter ever goes down, so a sum of zero proves both are zero.
    EXPECT_EQ(FArrivals + FRemovals, 0);
}

// The handler runs inside the system's callback, where an exception would have no one to catch it;
// its text must reach OnError instead, once.
TEST_F(CableWatch, HandlerErrorsAreReportedNotThrown)
{
    Start({});
    QStringList errors;
    FDetector->OnError = [&](const QString& message) { errors << message; };
    FDetector->OnArrival = [](QObject*) { throw std::runtime_error("Port busy"); };
    FSystem->devices = {Cable};
    EXPECT_NO_THROW(FSystem->changed());
    EXPECT_EQ(errors, QStringList{"Port busy"});
}

TEST_F(CableWatch, WithoutSystemReportsItRescansPeriodically)
{
    // This has to be set before Start, because the detector chooses between watching and polling
    // while it is being set up.
    FSystem->reportsChanges = false;
    Start({});
    ASSERT_TRUE(FDetector->IsPolling());
    FDetector->SetPollInterval(10);

    // The fake's callback is not called here, so only the poll timer can discover the cable. The
    // loop ends at the first arrival, and the deadline merely bounds a failing run.
    FSystem->devices = {Cable};
    const QDeadlineTimer deadline(5000);
    while (FArrivals == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(FArrivals, 1);
    EXPECT_EQ(FDetector->ComArray(), QStringList{"/dev/ttyUSB0"});
}

// The stamp is a cheap check made before a full enumeration. Device list and stamp are changed
// separately here to show that the stamp alone decides.
TEST_F(CableWatch, PollEnumeratesOnlyWhenTheChangeStampMoves)
{
    FSystem->reportsChanges = false;
    FSystem->stamp = QByteArray("ttyS0");
    Start({});
    FDetector->SetPollInterval(5);
    // Taken after Start, since setting the identifiers has already enumerated.
    const int enumerationsAtStart = FSystem->enumerations;

    // A device list that changed behind an unchanged stamp is not looked at.
    FSystem->devices = {Cable};
    // At an interval of 5 ms, 100 ms leaves room for about twenty polls, all of which must see the
    // same stamp and stop there.
    const QDeadlineTimer quiet(100);
    while (!quiet.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(FSystem->enumerations, enumerationsAtStart);
    EXPECT_EQ(FArrivals, 0);

    // The list has held the cable since before the quiet period; only the new stamp makes the next
    // poll look at it.
    FSystem->stamp = QByteArray("ttyS0 ttyUSB0");
    const QDeadlineTimer deadline(5000);
    while (FArrivals == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(FArrivals, 1);
}

// A stamp that varied between calls on an unchanged system would make every poll enumerate. This
// test reads the real system, so it assumes no tty comes or goes between the two calls.
TEST(UdevSerialEnumerator, ChangeStampIsStableWhileNothingChanges)
{
    TUdevSerialEnumerator enumerator;
    const auto first = enumerator.ChangeStamp();
    ASSERT_TRUE(first.has_value()) << "/sys/class/tty is readable on Linux";
    EXPECT_TRUE(first->contains("tty")) << first->constData();
    EXPECT_EQ(enumerator.ChangeStamp(), first);
}

TEST_F(CableWatch, WithSystemReportsItDoesNotPoll)
{
    Start({});
    EXPECT_FALSE(FDetector->IsPolling());
}

TEST(UdevSerialEnumerator, ListsDevicePathsInAStableOrder)
{
    TUdevSerialEnumerator enumerator;
    const auto first = enumerator.Enumerate();
    const auto second = enumerator.Enumerate();
    // Whether udev is available must not differ between two calls either; only when it is can the
    // lists be compared.
    ASSERT_EQ(first.has_value(), second.has_value());
    if (!first)
        GTEST_SKIP() << "no udev here";
    EXPECT_EQ(*first, *second);
    // Four lower-case hex digits, or nothing for a port that is not on USB.
    const QRegularExpression hex4("^([0-9a-f]{4})?$");
    for (const TSerialDeviceInfo& device : *first) {
        EXPECT_TRUE(device.devicePath.startsWith("/dev/")) << device.devicePath.toStdString();
        EXPECT_TRUE(hex4.match(device.vendorId).hasMatch()) << device.vendorId.toStdString();
        EXPECT_TRUE(hex4.match(device.productId).hasMatch()) << device.productId.toStdString();
    }
    // The real detector starts on this system and either watches or polls.
    TFTDI_VCOM detector;
    detector.SetVendorID("0403");
    detector.SetProductID("6015");
    // The devices of the machine running the test are unknown, so only the agreement of count and
    // list can be checked.
    EXPECT_EQ(detector.Count(), detector.ComArray().size());
}

// A sysfs tree as the kernel lays it out: class/tty holds a link per tty into
// devices/, where the ones on USB hang below their USB device (idVendor, idProduct).
class SysfsTree {
public:
    SysfsTree() { EXPECT_TRUE(FDir.isValid()); }
    QByteArray Root() const { return QFile::encodeName(FDir.path()); }

    // DevicePath below devices/, e.g. "virtual/tty/tty0"; Number "188:0" or empty.
    void AddTty(const QString& devicePath, const QByteArray& number) {
        // The last part of the path is the tty's name: "virtual/tty/tty0" gives the link
        // class/tty/tty0.
        const QString name = devicePath.section('/', -1);
        const QString folder = FDir.filePath("devices/" + devicePath);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(FDir.filePath("class/tty")));
        // The link is relative to class/tty, so two steps up lead to the tree's root and the tree
        // works wherever the temporary folder lies.
        ASSERT_TRUE(QFile::link("../../devices/" + devicePath, FDir.filePath("class/tty/" + name)));
        // An empty number leaves out the dev file, which is how a tty without a device node looks.
        if (!number.isEmpty())
            Write(folder + "/dev", number + "\n");
    }
    // Must get the folder of the USB device itself, above the interface folders, because the scan
    // finds the identity by going up from the tty.
    void AddUsbDevice(const QString& devicePath, const QByteArray& vendor, const QByteArray& product) {
        const QString folder = FDir.filePath("devices/" + devicePath);
        ASSERT_TRUE(QDir().mkpath(folder));
        Write(folder + "/idVendor", vendor + "\n");
        Write(folder + "/idProduct", product + "\n");
    }

private:
    static void Write(const QString& path, const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QTemporaryDir FDir;
};

// Only hardware ttys are listed, in device-number order, with the identity of the USB
// device they hang from (an interface folder and the tty's own folders in between).
TEST(SysfsTtyScan, ListsHardwareTtysWithTheirUsbIdentityInDeviceOrder)
{
    SysfsTree sys;
    const QString usb = "pci0000:00/0000:00:14.0/usb1/";
    // The two virtual ttys have valid numbers and must be dropped for not being hardware.
    sys.AddTty("virtual/tty/tty0", "4:0");
    sys.AddTty("virtual/tty/ptmx", "5:2");
    sys.AddTty("pnp0/00:00/00:00:0/00:00:0.0/tty/ttyS0", "4:64");
    sys.AddUsbDevice(usb + "1-1", "0403", "6015");
    // From this tty the way up passes its own folders and the interface 1-1:1.0 before it reaches
    // 1-1, where the identifiers are.
    sys.AddTty(usb + "1-1/1-1:1.0/ttyUSB10/tty/ttyUSB10", "188:10");
    sys.AddUsbDevice(usb + "1-2", "0403", "6001");
    sys.AddTty(usb + "1-2/1-2:1.0/ttyUSB2/tty/ttyUSB2", "188:2");
    // The product is written in upper case and expected back as 004b.
    sys.AddUsbDevice(usb + "1-3", "2341", "004B");
    sys.AddTty(usb + "1-3/1-3:1.0/tty/ttyACM0", "166:0");
    sys.AddTty("platform/serial8250/tty/ttyS9", ""); // no device number: no node

    const auto devices = ScanTtyClass(sys.Root(), "/dev");
    ASSERT_TRUE(devices.has_value());
    // The order is by number, not by text: 4:64, 166:0, 188:2, 188:10. Sorted as text, 166:0 would
    // come first and ttyUSB10 would precede ttyUSB2.
    const QList<TSerialDeviceInfo> expected{{"/dev/ttyS0", "", ""},
                                            {"/dev/ttyACM0", "2341", "004b"},
                                            {"/dev/ttyUSB2", "0403", "6001"},
                                            {"/dev/ttyUSB10", "0403", "6015"}};
    EXPECT_EQ(*devices, expected);
}

// A missing class/tty folder gives nullopt, which a caller can tell from an empty list of ports.
TEST(SysfsTtyScan, NoTtyClassIsNoAnswer)
{
    QTemporaryDir empty;
    EXPECT_FALSE(ScanTtyClass(QFile::encodeName(empty.path())).has_value());
}

TEST(PortPermissionHint, EmptyWhenThereIsNoPermissionProblem)
{
    QTemporaryDir dir;
    QFile port(dir.filePath("ttyFAKE0"));
    // Opening for writing creates the file, which then belongs to the test's user and is
    // accessible to it. A missing path and an empty one get no hint either, since permissions are
    // not what stands in the way.
    ASSERT_TRUE(port.open(QIODevice::WriteOnly));
    port.close();
    EXPECT_EQ(PortPermissionHint(port.fileName()), "");
    EXPECT_EQ(PortPermissionHint(dir.filePath("missing")), "");
    EXPECT_EQ(PortPermissionHint(""), "");
}

// The hint as an unprivileged user sees it: a child process drops to "nobody".
QString HintSeenByNobody(const QString& path)
{
    // Carries the hint from the child to the parent, as the two share no memory after the fork.
    // The child is needed because dropping root rights cannot be undone in the test process.
    int channel[2];
    if (pipe(channel) != 0)
        return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // The user ID must go last: once it is dropped, the process may no longer change its
        // groups. Clearing the supplementary groups keeps root's own memberships from granting
        // access to the port.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(1);
        const QByteArray hint = PortPermissionHint(path).toUtf8();
        const bool written = write(channel[1], hint.constData(), size_t(hint.size())) == hint.size();
        // _exit skips the exit handlers and static destructors inherited from the parent, and
        // keeps the child from running on into the remaining tests.
        _exit(written ? 0 : 1);
    }
    // The parent must close its copy of the writing end, or the read loop would never see the end
    // of the data.
    close(channel[1]);
    QByteArray hint;
    char buffer[512];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        hint.append(buffer, n);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A failed child yields its own text, because an empty string is a valid hint and would hide
    // the failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? QString::fromUtf8(hint) : "child failed";
}

TEST(PortPermissionHint, ExplainsWhatAUserWithoutAccessCanDo)
{
    const group* dialout = getgrnam("dialout");
    if (geteuid() != 0 || !dialout)
        GTEST_SKIP() << "needs root to make a port the test user may not open, and a dialout group";
    QTemporaryDir dir;
    // A QTemporaryDir is open to its owner only. Others need to pass through it, or the hint would
    // concern the folder and not the port.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // The advice depends on whether joining a group would help. With mode 0660 and group dialout
    // it would; with 0600 the group has no access, so only an administrator can help; with 0666
    // anyone may open the port and no hint is due.
    const struct {
        const char* name;
        gid_t group;
        mode_t mode;
        QString expected;
    } cases[] = {
        {"ttyUSB0", dialout->gr_gid, 0660,
         "Add your user to the dialout group: sudo usermod -aG dialout $USER, then log in again."},
        {"ttyUSB1", 0, 0600,
         "You may not open " + dir.filePath("ttyUSB1") + ". Ask your administrator for read and write access to it."},
        {"ttyUSB2", dialout->gr_gid, 0666, ""},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.name);
        QFile port(path);
        ASSERT_TRUE(port.open(QIODevice::WriteOnly));
        port.close();
        ASSERT_EQ(chown(QFile::encodeName(path).constData(), 0, c.group), 0);
        // Set explicitly, as the umask limits the mode of a newly created file.
        ASSERT_EQ(chmod(QFile::encodeName(path).constData(), c.mode), 0);
        EXPECT_EQ(HintSeenByNobody(path), c.expected) << c.name;
    }
}

} // namespace
