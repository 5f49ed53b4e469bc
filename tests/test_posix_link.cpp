// The link's Qt-free core over the POSIX tty, against the simulated instrument
// process on a real pseudo-terminal: the port opened as QSerialPort opens it
// (its lock file in the form Qt reads, the line settings, what is restored on
// closing), every fault the simulator injects, and the fence after a reply that
// came after its time-out.
#include "PosixSerialPort.h"
#include "SimProcess.h"
#include "WaitFor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace pyralo;
using namespace pyralo::test;

namespace {

struct TPosixLink {
    TSimProcess sim;
    std::unique_ptr<TPosixSerialPort> port;
    std::unique_ptr<TLinkSession> link;
    int lost = 0;

    explicit TPosixLink(const QStringList& args = {}) : sim(args) {
        port = TPosixSerialPort::Open(sim.devicePath().toStdString());
        if (!port)
            return;
        link = std::make_unique<TLinkSession>(*port);
        port->Attach(*link);
        port->OnLost = [this] { ++lost; };
    }
};

std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ELinkFailure& e) {
        return e.what();
    }
    return {};
}

std::string lockPathOf(const QString& device) {
    return SerialPortLockPath(device.toStdString()).value_or("");
}

// A descriptor of its own on the line, opened before the port makes it
// exclusive, shows the line's settings at any time.
class TLineProbe {
public:
    explicit TLineProbe(const QString& device)
        : FFd(::open(device.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK)) {
        EXPECT_GE(FFd, 0);
    }
    ~TLineProbe() { ::close(FFd); }
    termios Settings() const {
        termios t{};
        EXPECT_EQ(::tcgetattr(FFd, &t), 0);
        return t;
    }

private:
    int FFd;
};

} // namespace

TEST(PosixLink, ReadsTheInstrumentAsTheQtLinkDoes) {
    TPosixLink l;
    ASSERT_TRUE(l.port);
    const TFactorySettings f = l.link->GetFactorySettings();
    EXPECT_EQ(TextFieldUtf8(f.SerialNumber), "PY-0012345");
    EXPECT_EQ(f.FirmwareVersion, 12);
    const TCalibrationSettings c = l.link->GetCalibrationSettings();
    EXPECT_EQ(c.CalibrationDate.Year, 2023);
    EXPECT_EQ(c.Calibrations[0].Span, 8388608); // the simulator's default factors
    const TDateTime set = EncodeDateTime(2031, 3, 4, 5, 6, 7, 0);
    l.link->SetPyraloTimeDate(set);
    const double readBack = l.link->GetPyraloTimeDate();
    EXPECT_NEAR(readBack, set, 3.0 / 86400);
    EXPECT_EQ(l.lost, 0);
}

// The line as QSerialPort leaves it: raw, 8N1, 460800 baud, no flow control,
// reads that never block; the settings found are back after closing.
TEST(PosixLink, TheLineIsSetAsQSerialPortSetsItAndRestoredAfterwards) {
    TSimProcess sim;
    const TLineProbe line(sim.devicePath());
    const termios before = line.Settings();
    termios open{};
    {
        const auto port = TPosixSerialPort::Open(sim.devicePath().toStdString());
        ASSERT_TRUE(port);
        open = line.Settings();
    }
    EXPECT_EQ(cfgetispeed(&open), B460800);
    EXPECT_EQ(cfgetospeed(&open), B460800);
    EXPECT_EQ(open.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(open.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(open.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(open.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(open.c_oflag & OPOST, 0u);
    EXPECT_EQ(open.c_cc[VMIN], 0);
    EXPECT_EQ(open.c_cc[VTIME], 0);

    // What QSerialPort sets from the same start, for comparison field by field.
    QSerialPort qt(sim.devicePath());
    ASSERT_TRUE(qt.open(QIODevice::ReadWrite));
    qt.setBaudRate(460800);
    qt.setDataBits(QSerialPort::Data8);
    qt.setParity(QSerialPort::NoParity);
    qt.setStopBits(QSerialPort::OneStop);
    qt.setFlowControl(QSerialPort::NoFlowControl);
    const termios byQt = line.Settings();
    qt.close();
    EXPECT_EQ(open.c_iflag, byQt.c_iflag);
    EXPECT_EQ(open.c_oflag, byQt.c_oflag);
    EXPECT_EQ(open.c_cflag, byQt.c_cflag);
    EXPECT_EQ(open.c_lflag, byQt.c_lflag);

    const termios after = line.Settings();
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

// The lock file is QSerialPort's: in the form QLockFile reads (so Qt sees a
// live holder), held while the port is open, gone afterwards; a port Qt holds
// is not opened at all.
TEST(PosixLink, ThePortIsLockedAsQSerialPortLocksIt) {
    TSimProcess sim;
    const std::string lock = lockPathOf(sim.devicePath());
    ASSERT_EQ(lock, "/var/lock/LCK.." + sim.devicePath().mid(5).replace('/', '_').toStdString());
    {
        const auto port = TPosixSerialPort::Open(sim.devicePath().toStdString());
        ASSERT_TRUE(port);
        QFile file(QString::fromStdString(lock));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        ASSERT_GE(lines.size(), 5);
        EXPECT_EQ(lines[0].toLongLong(), QCoreApplication::applicationPid());
        EXPECT_EQ(lines[1], QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8());
        EXPECT_EQ(lines[2], QSysInfo::machineHostName().toUtf8());
        EXPECT_EQ(lines[3], QSysInfo::machineUniqueId());
        EXPECT_EQ(lines[4], QSysInfo::bootUniqueId());

        QSerialPort qt(sim.devicePath());
        EXPECT_FALSE(qt.open(QIODevice::ReadWrite));
        EXPECT_EQ(qt.error(), QSerialPort::PermissionError);
        // A second opener of its own kind is kept out too.
        EXPECT_FALSE(TPosixSerialPort::Open(sim.devicePath().toStdString()));
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(lock)));

    QSerialPort qt(sim.devicePath());
    ASSERT_TRUE(qt.open(QIODevice::ReadWrite));
    EXPECT_FALSE(TPosixSerialPort::Open(sim.devicePath().toStdString()));
    qt.close();
    EXPECT_TRUE(TPosixSerialPort::Open(sim.devicePath().toStdString()));
    // Not a tty: nothing is left behind.
    EXPECT_FALSE(TPosixSerialPort::Open("/dev/null"));
    EXPECT_FALSE(QFileInfo::exists("/var/lock/LCK..null"));
}

// What the simulator injects fails with the command's message, after its
// time-out, and the link goes on: a silent instrument, a corrupt frame, a reply
// of another code, noise around the frames.
TEST(PosixLink, FaultsFailWithTheCommandsMessageAndTheLinkGoesOn) {
    const struct {
        QStringList sim;
        const char* failure; // of the first request, the factory settings
    } cases[] = {
        {{"--drop-reply", "1"}, "Device did not return settings."},
        {{"--corrupt-crc", "1"}, "Device did not return settings."},
        {{"--wrong-code", "1"}, "Device did not return settings."},
        {{"--garbage"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sim.join(' ').toStdString());
        TPosixLink l(c.sim);
        ASSERT_TRUE(l.port);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(failureOf([&] { l.link->GetFactorySettings(); }), c.failure);
        if (*c.failure) {
            EXPECT_GE(timer.elapsed(), 990);
        }
        EXPECT_EQ(TextFieldUtf8(l.link->GetFactorySettings().SerialNumber), "PY-0012345");
        EXPECT_EQ(l.lost, 0);
    }
}

// A reply after its time-out is never taken for a later answer: the next
// request is fenced (the late reply discarded), and each answer is its own.
TEST(PosixLink, ALateReplyIsFencedOffFromTheNextRequest) {
    TPosixLink l({"--delay-reply", "1:1400"});
    ASSERT_TRUE(l.port);
    EXPECT_EQ(failureOf([&] { l.link->GetFactorySettings(); }), "Device did not return settings.");
    EXPECT_EQ(l.link->OutstandingReplies(), std::vector<uint8_t>{5});
    const TCalibrationSettings c = l.link->GetCalibrationSettings();
    EXPECT_EQ(c.Calibrations[0].Span, 8388608); // the simulator's default factors
    EXPECT_EQ(l.link->DiscardedReplies(), 1u);
    EXPECT_TRUE(l.link->OutstandingReplies().empty());
    EXPECT_EQ(TextFieldUtf8(l.link->GetFactorySettings().SerialNumber), "PY-0012345");
}

// The cable pulled (the other end closed) under a wait: the wait ends at once,
// the request fails with its message, the port is closed and says so once.
TEST(PosixLink, APulledCableEndsTheWaitAtOnce) {
    TPosixLink l({"--delay-reply", "1:5000", "--log"});
    ASSERT_TRUE(l.port);
    // The simulator holds the reply to the first request; the cable is pulled
    // while the next one waits.
    l.link->SendBlock(std::vector<uint8_t>{5});
    QString log;
    ASSERT_TRUE(WaitFor([&] { return (log += l.sim.stderrText()).contains("request 1"); }));
    QElapsedTimer timer;
    timer.start();
    l.sim.control("unplug");
    EXPECT_EQ(failureOf([&] { l.link->GetCalibrationSettings(); }),
              "Device did not return calibration constants.");
    EXPECT_LT(timer.elapsed(), 900);
    EXPECT_EQ(l.lost, 1);
    EXPECT_FALSE(l.port->IsOpen());
    EXPECT_EQ(failureOf([&] { l.link->GetCalibrationSettings(); }), "Port not open.");
    EXPECT_EQ(l.lost, 1);
}
