// The single-threaded meter module against the simulated meter, which runs on a
// thread of its own because every call here blocks: connect and statuses, one DC
// reading with its refusals, and the stabilised voltage over scripted readings
// whose expected means are worked out by hand.
#include "dmAgilent.h"
#include "ScpiText.h"
#include "SimulatedMeter.h"

#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <mutex>
#include <vector>

using namespace pyralo;

namespace {

constexpr double Overload = NAN; // a script entry that makes the meter report overload

// The simulated meter on its own thread. Each measurement query takes the next
// value of the script (volts) as the bench voltage; an empty script keeps the last.
class TMeterThread {
public:
    TMeterThread() {
        FThread.start();
        FContext.moveToThread(&FThread);
        OnMeterThread([this] {
            FMeter = new TSimulatedMeter(FBench);
            FMeter->Listen();
            QObject::connect(FMeter, &TSimulatedMeter::LineReceived, [this](const QString& line) {
                if (!line.startsWith(QLatin1String("MEAS:")))
                    return;
                std::lock_guard lock(FMutex);
                if (FScript.empty())
                    return;
                const double next = FScript.front();
                FScript.pop_front();
                FMeter->Faults().Overload = std::isnan(next);
                if (!std::isnan(next))
                    FBench->Set(next);
            });
        });
    }
    ~TMeterThread() {
        OnMeterThread([this] { delete FMeter; });
        FThread.quit();
        FThread.wait();
    }
    void OnMeterThread(const std::function<void()>& work) {
        QMetaObject::invokeMethod(&FContext, work, Qt::BlockingQueuedConnection);
    }
    void Script(std::vector<double> volts) {
        std::lock_guard lock(FMutex);
        FScript.assign(volts.begin(), volts.end());
    }
    void SetVolts(double volts) { FBench->Set(volts); }
    quint16 Port() {
        quint16 port = 0;
        OnMeterThread([&] { port = FMeter->Port(); });
        return port;
    }
    int Queries() {
        int n = 0;
        OnMeterThread([&] { n = FMeter->Queries(); });
        return n;
    }
    TMeterFaults& Faults() { return FMeter->Faults(); } // set only while no call runs
    QString Address() { return QStringLiteral("127.0.0.1:%1").arg(Port()); }

private:
    std::shared_ptr<TBenchVoltage> FBench = std::make_shared<TBenchVoltage>();
    QThread FThread;
    QObject FContext;
    TSimulatedMeter* FMeter = nullptr;
    std::mutex FMutex;
    std::deque<double> FScript;
};

class MeterData : public ::testing::Test {
protected:
    TMeterThread FSim;
    TAgilentData FData;
    std::vector<TAgilentData::TAgilentStatus> FStatuses;

    void SetUp() override {
        FData.OnNewAgilentStatus = [this](TAgilentData::TAgilentStatus s) {
            FStatuses.push_back(s);
        };
        FData.SetReadTimeout(1500);
    }
    void ConnectToSim() {
        FData.Connect(FSim.Address());
        ASSERT_TRUE(FData.Connected());
    }
};

TEST_F(MeterData, ConnectReportsItsStatusAndDisconnectEndsIt) {
    FData.Connect(FSim.Address());
    EXPECT_TRUE(FData.Connected());
    // The simulator greets with nothing but the echo of the empty line.
    EXPECT_EQ(FData.WelcomeText(), QString());
    FData.Connect(FSim.Address()); // connected already: disconnects first
    FData.Disconnect();
    EXPECT_FALSE(FData.Connected());
    const std::vector<TAgilentData::TAgilentStatus> expected{
        TAgilentData::tasConnected, TAgilentData::tasDisconnected, TAgilentData::tasConnected,
        TAgilentData::tasDisconnected};
    EXPECT_EQ(FStatuses, expected);
}

TEST_F(MeterData, TheLastLineOfTheMetersGreetingIsItsWelcomeText) {
    QThread thread;
    thread.start();
    QObject context;
    context.moveToThread(&thread);
    QTcpServer* server = nullptr;
    quint16 port = 0;
    QMetaObject::invokeMethod(
        &context,
        [&] {
            server = new QTcpServer;
            server->listen(QHostAddress::LocalHost);
            port = server->serverPort();
            QObject::connect(server, &QTcpServer::newConnection, server, [server] {
                server->nextPendingConnection()->write(
                    "Agilent 34461A\r\nWelcome to the meter\r\n");
            });
        },
        Qt::BlockingQueuedConnection);
    FData.Connect(QStringLiteral("127.0.0.1:%1").arg(port));
    EXPECT_TRUE(FData.Connected());
    EXPECT_EQ(FData.WelcomeText(), QStringLiteral("Welcome to the meter"));
    FData.Disconnect();
    QMetaObject::invokeMethod(
        &context, [&] { delete server; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

TEST_F(MeterData, AMeterNobodyListensOnOrAMalformedAddressIsAConnectError) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    for (const QString& address :
         {QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("127.0.0.1:notaport")}) {
        SCOPED_TRACE(address.toStdString());
        FStatuses.clear();
        FData.Connect(address);
        EXPECT_FALSE(FData.Connected());
        EXPECT_EQ(FStatuses, std::vector{TAgilentData::tasConnectError});
    }
}

TEST_F(MeterData, OneReadingSkipsTheEchoAndIsInMillivoltsWhateverTheLocale) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ConnectToSim();
    FSim.Script({1.2, -0.01875});
    EXPECT_DOUBLE_EQ(FData.GetDCVoltage(), 1200.0);
    EXPECT_DOUBLE_EQ(FData.GetDCVoltage(), -18.75);
    QLocale::setDefault(before);
}

TEST_F(MeterData, RepliesThatAreNoReadingAndAMissingConnectionThrow) {
    struct TCase {
        const char* Name;
        void (*Fault)(TMeterFaults&);
        const char* Message;
    };
    const TCase cases[] = {
        {"overload", [](TMeterFaults& f) { f.Overload = true; }, "The meter reports an overload."},
        {"comma decimal", [](TMeterFaults& f) { f.CommaDecimal = true; },
         "The meter's reply is not a number: \"+1,20000000E+00\""},
        {"garbage", [](TMeterFaults& f) { f.Garbage = true; },
         "The meter's reply is not a number: \"#?@!\""},
        {"silent", [](TMeterFaults& f) { f.Silent = true; }, "The meter gave no reply."},
    };
    ConnectToSim();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FSim.OnMeterThread([&] {
            FSim.Faults() = {};
            c.Fault(FSim.Faults());
        });
        FSim.SetVolts(1.2);
        try {
            FData.GetDCVoltage();
            ADD_FAILURE() << "no exception";
        } catch (const EAgilentConnectionException& e) {
            EXPECT_EQ(e.Message().toStdString(), c.Message);
        }
        // The link is still good for the next reading.
        FSim.OnMeterThread([&] { FSim.Faults() = {}; });
        FSim.SetVolts(0.5);
        EXPECT_DOUBLE_EQ(FData.GetDCVoltage(), 500.0);
    }
    FData.Disconnect();
    EXPECT_THROW(FData.GetDCVoltage(), EAgilentConnectionException);
}

TEST_F(MeterData, ADroppedConnectionFailsTheReading) {
    ConnectToSim();
    FSim.OnMeterThread([&] { FSim.Faults().DropAtQuery = 1; });
    EXPECT_THROW(FData.GetDCVoltage(), EAgilentConnectionException);
    EXPECT_FALSE(FData.Connected());
}

// A window of nine readings of which one lies d mV off has a sample standard
// deviation of d/3 (sum of squares 8 (d/9)^2 + (8d/9)^2 = 8d^2/9, divided by 8).
// So 8 mV off settles at once (2.67 mV), 10 mV off does not (3.33 mV) until the
// odd reading has left the window. 9.3 mV off (3.1 mV) tells the divisor n - 1
// from n, which would give 9.3 sqrt(8) / 9 = 2.92 mV and settle at once.
TEST_F(MeterData, TheStabilisedVoltageIsTheMeanOfTheFirstSettledWindow) {
    struct TCase {
        const char* Name;
        std::vector<double> Volts;
        double ExpectedMv;
        int ExpectedQueries;
    };
    const std::vector<double> steady(9, 1.2);
    std::vector<double> eightOffLast(9, 1.0);
    eightOffLast[8] = 1.008; // mean 1000 + 8/9
    std::vector<double> tenOffFirst(10, 1.0);
    tenOffFirst[0] = 1.010; // one more reading pushes it out
    std::vector<double> tenOffLast(18, 1.0);
    tenOffLast[8] = 1.010; // nine more readings push it out
    std::vector<double> nineThreeOffLast(18, 1.0);
    nineThreeOffLast[8] = 1.0093;
    const TCase cases[] = {
        {"nine steady readings", steady, 1200.0, 9},
        {"eight millivolts off", eightOffLast, 1000.0 + 8.0 / 9.0, 9},
        {"ten off, first", tenOffFirst, 1000.0, 10},
        {"ten off, ninth", tenOffLast, 1000.0, 18},
        {"9.3 off, ninth", nineThreeOffLast, 1000.0, 18},
    };
    ConnectToSim();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const int before = FSim.Queries();
        FSim.Script(c.Volts);
        double vin = -1.0;
        EXPECT_TRUE(FData.GetStableInputVoltage(vin));
        EXPECT_NEAR(vin, c.ExpectedMv, 1e-6);
        EXPECT_EQ(FSim.Queries() - before, c.ExpectedQueries);
    }
}

TEST_F(MeterData, AFailedReadingOrAReadingThatNeverSettlesGivesNoStableVoltage) {
    std::vector<double> failsThird(9, 1.0);
    failsThird[2] = Overload;
    std::vector<double> failsNinth(9, 1.0);
    failsNinth[8] = Overload;
    std::vector<double> failsWhileSettling(12, 1.0);
    failsWhileSettling[8] = 1.010;
    failsWhileSettling[11] = Overload;
    // Alternating 1000 and 1010 mV: the window's spread stays about 5 mV.
    std::vector<double> neverSettles;
    for (int i = 0; i < 9 + TAgilentData::MaxSettlingReadings + 5; ++i)
        neverSettles.push_back(i % 2 ? 1.010 : 1.0);
    ConnectToSim();
    for (const auto& script : {failsThird, failsNinth, failsWhileSettling, neverSettles}) {
        FSim.Script(script);
        double vin = -1.0;
        EXPECT_FALSE(FData.GetStableInputVoltage(vin));
        EXPECT_EQ(vin, -1.0);
        FSim.OnMeterThread([&] { FSim.Faults() = {}; });
    }
    // The script's unused readings do not spoil the next request.
    FSim.Script(std::vector<double>(9, 0.25));
    double vin = 0.0;
    EXPECT_TRUE(FData.GetStableInputVoltage(vin));
    EXPECT_DOUBLE_EQ(vin, 250.0);
}

} // namespace
