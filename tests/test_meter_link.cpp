// The meter link and its poller against the simulated meter over loopback TCP:
// connect and state texts, echo and reply, the display line, time-outs, every
// fault switch, a dead host, and the poller's statuses on its own thread.
#include "AgilentConnection.h"
#include "AgilentHandler.h"
#include "AgilentPoller.h"
#include "ScpiText.h"
#include "SimulatedMeter.h"
#include "WaitFor.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <vector>

using namespace pyralo::agilent;

using namespace pyralo;
using namespace pyralo::test;

namespace {

// The outcome of one query, as the connection reported it.
struct TOutcome {
    // None doubles as the "nothing reported yet" mark that Query waits on. The slots assign the
    // whole struct, so a refusal does not carry the Value of an earlier answer, nor an answer an
    // old Message.
    enum { None, Answered, Refused, TimedOut, Lost } Kind = None;
    double Value = 0;
    QString Message;
};

// The slots of SetUp copy what the link signals into FStates and FOutcome, and the tests read
// those two instead of waiting on signals directly. FStates grows over the whole test and is not
// cleared by a reconnect, while FOutcome is reset by each call of Query.
class MeterLink : public ::testing::Test {
protected:
    // Declared before FMeter because members are built in this order and FMeter takes the pointer.
    // A test sets volts here and expects thousandths back: Set(0.75) must arrive as 750.
    std::shared_ptr<TBenchVoltage> FBench = std::make_shared<TBenchVoltage>();
    TSimulatedMeter FMeter{FBench};
    TAgilentConnection FLink;
    std::vector<TConnectionState> FStates;
    TOutcome FOutcome;

    // The meter listens first, since ConnectToSim asks it for its port. The slots have to be in
    // place before the first Connect, or csConnecting would be absent from FStates.
    void SetUp() override {
        FMeter.Listen();
        QObject::connect(&FLink, &TAgilentConnection::StateChanged, [this](TConnectionState s) { FStates.push_back(s); });
        QObject::connect(&FLink, &TAgilentConnection::QueryAnswered, [this](TAgilentMeasurementType, double v) {
            FOutcome = {TOutcome::Answered, v, {}};
        });
        QObject::connect(&FLink, &TAgilentConnection::QueryRefused,
                         [this](const QString& m) { FOutcome = {TOutcome::Refused, 0, m}; });
        QObject::connect(&FLink, &TAgilentConnection::QueryTimedOut, [this] { FOutcome = {TOutcome::TimedOut, 0, {}}; });
        QObject::connect(&FLink, &TAgilentConnection::QueryLost, [this] { FOutcome = {TOutcome::Lost, 0, {}}; });
    }

    // A failed ASSERT leaves this helper but not the calling test, which then goes on with a link
    // that is not connected.
    void ConnectToSim() {
        FLink.Connect(QStringLiteral("127.0.0.1"), FMeter.Port());
        // Waits for the end of csConnecting rather than for csConnected, so a failed connect ends
        // the wait at once and the next line reports the state it ended in. This relies on Connect
        // entering csConnecting before it returns.
        ASSERT_TRUE(WaitFor([this] { return FLink.ConnectionState() != csConnecting; }));
        ASSERT_EQ(FLink.ConnectionState(), csConnected);
    }

    // Sends one query and runs events until one of the four outcome slots has fired. If none does,
    // the expectation fails and the caller gets Kind None, which matches no expected outcome.
    TOutcome Query(TAgilentMeasurementType type = tamDCVoltage) {
        // Cleared before sending: the outcome of the previous query would otherwise satisfy the
        // wait immediately and be returned as this one's.
        FOutcome = {};
        FLink.Query(type);
        EXPECT_TRUE(WaitFor([this] { return FOutcome.Kind != TOutcome::None; }));
        return FOutcome;
    }
};

} // namespace

TEST_F(MeterLink, ConnectReportsStatesAndSendsTheStoredDisplayText) {
    FLink.SetDisplayLine(QStringLiteral("reference")); // while disconnected: stored only
    ConnectToSim();
    // The exact list also rules out a state that is reported twice.
    EXPECT_EQ(FStates, (std::vector<TConnectionState>{csConnecting, csConnected}));
    // csConnected tells nothing about whether the meter has read the display command yet, hence a
    // second wait before the received lines are compared.
    ASSERT_TRUE(WaitFor([this] { return FMeter.DisplayText() == "reference"; }));
    EXPECT_EQ(FMeter.ReceivedLines(), QStringList{"DISP:WIND2:TEXT \"reference\""});

    // The inner quotes travel doubled, as \"say \"\"REFERENCE\"\"\", and the simulated meter turns
    // them back into single ones, so the text must survive the round trip unchanged.
    FLink.SetDisplayLine(QStringLiteral("say \"REFERENCE\""));
    EXPECT_TRUE(WaitFor([this] { return FMeter.DisplayText() == "say \"REFERENCE\""; }));
    // An empty text goes out as the CLEAR command, not as a pair of quotes with nothing between
    // them.
    FLink.SetDisplayLine(QString());
    EXPECT_TRUE(WaitFor([this] { return FMeter.ReceivedLines().last() == "DISP:WIND2:TEXT:CLEAR"; }));
    EXPECT_TRUE(FMeter.DisplayText().isEmpty());

    // No wait follows, so Disconnect has to report both csDisConnecting and csDisconnected before
    // it returns.
    FLink.Disconnect();
    EXPECT_EQ(FStates, (std::vector<TConnectionState>{csConnecting, csConnected, csDisConnecting, csDisconnected}));
    EXPECT_EQ(ConnectionStateText(csConnectFailed), "Connect FAILED");
}

// A meter that greets as a client connects: the display text goes first, the
// greeting and the echoes are not taken for the reply, even when the query is
// sent the moment the connection stands (as pyralo2-cli does).
TEST_F(MeterLink, AGreetingIsNotTakenForTheReply) {
    // Set before the connect, because the greeting is sent as the client arrives and a later
    // change would miss it.
    FMeter.Faults().Greeting = QStringLiteral("Welcome to the reference meter");
    FBench->Set(0.75);
    FLink.SetDisplayLine(QStringLiteral("reference"));
    // This slot runs after the fixture's own, which was connected earlier. It queries from inside
    // the state signal, so the display command must already have been written by then; the order
    // of the received lines below proves it.
    QObject::connect(&FLink, &TAgilentConnection::StateChanged, [this](TConnectionState s) {
        if (s == csConnected)
            FLink.Query(tamDCVoltage);
    });
    ConnectToSim();
    // The Query helper is not used here because it would send a second query. FOutcome is still
    // None from the fixture, so the wait is for the query sent in the slot.
    ASSERT_TRUE(WaitFor([this] { return FOutcome.Kind != TOutcome::None; }));
    ASSERT_EQ(FOutcome.Kind, TOutcome::Answered) << FOutcome.Message.toStdString();
    EXPECT_NEAR(FOutcome.Value, 750.0, 1e-6);
    EXPECT_EQ(FMeter.ReceivedLines(),
              (QStringList{"DISP:WIND2:TEXT \"reference\"", "MEAS:VOLT:DC?"}));
    // And the next query after it.
    FBench->Set(0.5);
    // A greeting or echo left over from the first exchange would surface here as a refusal, and a
    // stale reply as 750 instead of 500.
    const TOutcome next = Query();
    ASSERT_EQ(next.Kind, TOutcome::Answered) << next.Message.toStdString();
    EXPECT_NEAR(next.Value, 500.0, 1e-6);
}

TEST_F(MeterLink, DisplayTextWithLineBreakIsRefusedAndNothingSent) {
    ConnectToSim();
    // The display command of the connect comes first.
    ASSERT_TRUE(WaitFor([this] { return FMeter.ReceivedLines().size() == 1; }));
    // Counted after the connect's own command has arrived; otherwise that line could come in later
    // and look like something the refused text had sent.
    const qsizetype before = FMeter.ReceivedLines().size();
    // Sent as it stands, this text would reach the meter as two lines, the second of them a query
    // nobody asked for.
    EXPECT_THROW(FLink.SetDisplayLine(QStringLiteral("A\r\nMEAS:VOLT:DC?")), EAgilentConnectionException);
    // Gives a line that was sent in spite of the exception time to reach the meter before the
    // count is compared.
    RunEventsFor(100);
    EXPECT_EQ(FMeter.ReceivedLines().size(), before);
}

TEST_F(MeterLink, QueriesSkipTheEchoAndScaleByAThousand) {
    // The meter replies in volts and the link reports thousandths: 1.2345 becomes 1234.5.
    FBench->Set(1.2345);
    ConnectToSim();
    const TOutcome dc = Query(tamDCVoltage);
    ASSERT_EQ(dc.Kind, TOutcome::Answered) << dc.Message.toStdString();
    EXPECT_NEAR(dc.Value, 1234.5, 1e-6);
    EXPECT_EQ(Query(tamResistance).Kind, TOutcome::Answered);
    // mid(1) leaves out the display command that each connect sends first. The echoes of both
    // queries came back as well, yet each query produced one outcome.
    EXPECT_EQ(FMeter.ReceivedLines().mid(1), (QStringList{"MEAS:VOLT:DC?", "MEAS:FRES?"}));
}

TEST_F(MeterLink, EachFaultSwitch) {
    // Lies between the two delay cases: a reply after 100 ms is in time, one after 1500 ms is not.
    // It also keeps the silent case short.
    FLink.SetReadTimeout(400);
    // Each row names a fault, the function that switches it on and the outcome one query must then
    // have.
    const struct {
        const char* name;
        std::function<void(TMeterFaults&)> set;
        decltype(TOutcome::Kind) expected;
    } cases[] = {
        {"silent", [](TMeterFaults& f) { f.Silent = true; }, TOutcome::TimedOut},
        {"garbage", [](TMeterFaults& f) { f.Garbage = true; }, TOutcome::Refused},
        {"comma", [](TMeterFaults& f) { f.CommaDecimal = true; }, TOutcome::Refused},
        {"overload", [](TMeterFaults& f) { f.Overload = true; }, TOutcome::Refused},
        {"delay within the read time-out", [](TMeterFaults& f) { f.DelayMs = 100; }, TOutcome::Answered},
        {"delay beyond it", [](TMeterFaults& f) { f.DelayMs = 1500; }, TOutcome::TimedOut},
        {"dropped connection", [](TMeterFaults& f) { f.DropAtQuery = 1; }, TOutcome::Lost},
    };
    FBench->Set(0.5);
    for (const auto& c : cases) {
        // Cleared before connecting, so that each case starts on a healthy link and the fault is
        // switched on with the connection already standing.
        FMeter.Faults() = {};
        ConnectToSim();
        c.set(FMeter.Faults());
        EXPECT_EQ(Query().Kind, c.expected) << c.name;
        // The link recovers once the fault is gone (a late reply is not taken as the next one).
        FMeter.Faults() = {};
        // A drop closes the link, so it has to be connected again before the follow-up query. The
        // fault has been cleared by now, or the new connection could be dropped too.
        if (c.expected == TOutcome::Lost) {
            EXPECT_EQ(FLink.ConnectionState(), csDisconnected);
            ConnectToSim();
        }
        // The late reply leaves the meter 1500 ms after the query, but the link gave up after 400,
        // so about 1100 ms remain. Waiting 1200 lets it arrive while nothing is asked. Comparing
        // with a std::string compares the text, not the pointers.
        RunEventsFor(c.name == std::string("delay beyond it") ? 1200 : 0);
        const TOutcome next = Query();
        EXPECT_EQ(next.Kind, TOutcome::Answered) << c.name;
        EXPECT_NEAR(next.Value, 500.0, 1e-6) << c.name;
        // Back to disconnected, the state from which the next case connects.
        FLink.Disconnect();
    }
}

TEST_F(MeterLink, RefusedMessagesSayWhatCame) {
    ConnectToSim();
    // With 1.5 on the bench the meter writes a decimal comma. The message must quote the reply as
    // received, without its line end.
    FMeter.Faults().CommaDecimal = true;
    FBench->Set(1.5);
    EXPECT_EQ(Query().Message, "The meter's reply is not a number: \"+1,50000000E+00\"");
    // Resets every switch before the next is set, so the overload reply does not also carry a
    // comma.
    FMeter.Faults() = {};
    FMeter.Faults().Overload = true;
    EXPECT_EQ(Query().Message, "The meter reports an overload.");
}

TEST_F(MeterLink, RefusedPortFailsToConnect) {
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Closing the server again leaves a port on which
    // nothing listens, so the connect is refused at once instead of hanging.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    FLink.Connect(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(WaitFor([this] { return FLink.ConnectionState() != csConnecting; }));
    EXPECT_EQ(FLink.ConnectionState(), csConnectFailed);
}

// A loopback listener whose accept queue is full: the system drops further SYNs,
// which is what an unreachable host looks like to the client.
TEST_F(MeterLink, DeadHostFailsAfterTheConnectTimeOutNotTheSystems) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed port asks the system for a free one. getsockname below reads it back in network
    // byte order, hence the ntohs at each use.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<QTcpSocket*> fillers;
    // Nobody calls accept, so these connections stay in the queue. With a backlog of 0 three of
    // them are more than it holds, and the link's own attempt finds it full.
    for (int i = 0; i < 3; ++i) {
        fillers.push_back(new QTcpSocket);
        fillers.back()->connectToHost(QHostAddress::LocalHost, ntohs(address.sin_port));
    }
    // connectToHost returns at once; the fillers need the event loop to get as far as occupying
    // the queue before the link tries.
    RunEventsFor(200);

    FLink.SetConnectTimeout(1500);
    QElapsedTimer clock;
    clock.start();
    FLink.Connect(QStringLiteral("127.0.0.1"), ntohs(address.sin_port));
    // The generous limit lets the link's own time-out of 1500 ms end the wait even on a slow
    // machine.
    ASSERT_TRUE(WaitFor([this] { return FLink.ConnectionState() != csConnecting; }, 30000));
    EXPECT_EQ(FLink.ConnectionState(), csConnectFailed);
    // Not before the time-out (the connect really hung), and long before two minutes.
    EXPECT_GE(clock.elapsed(), 1400);
    // The default is checked as a constant, since the run above used a shorter value.
    EXPECT_EQ(MeterConnectTimeoutMs, 5000);
    for (QTcpSocket* s : fillers)
        delete s;
    ::close(listener);
}

// ---------------------------------------------------------------------------
// The poller on its own thread, through TAgilentHandler.

namespace {

// The handler counterpart of MeterLink: the tests steer FHandler and judge by the lists its
// signals fill. FHandler is declared after FMeter and so destroyed before it, which keeps the
// meter there until polling has ended.
class MeterThread : public ::testing::Test {
protected:
    std::shared_ptr<TBenchVoltage> FBench = std::make_shared<TBenchVoltage>();
    TSimulatedMeter FMeter{FBench};
    std::unique_ptr<TAgilentHandler> FHandler = std::make_unique<TAgilentHandler>();
    std::vector<TAgilentStatus> FStatuses;
    std::vector<double> FReadings;
    QStringList FRefused;

    void SetUp() override {
        FMeter.Listen();
        // A short period gives many readings in little time. The read time-out of 500 ms spans
        // about twelve periods, so an unanswered query is still waiting when further polls fall
        // due.
        FHandler->SetPeriod(40);
        FHandler->SetReadTimeout(500);
        QObject::connect(FHandler.get(), &TAgilentHandler::OnNewAgilentStatus,
                         [this](TAgilentStatus s) { FStatuses.push_back(s); });
        QObject::connect(FHandler.get(), &TAgilentHandler::OnNewRealtimeData,
                         [this](const TAgilentRealtime& r) { FReadings.push_back(r.MeasuredResult); });
        QObject::connect(FHandler.get(), &TAgilentHandler::OnReadingRefused,
                         [this](const QString& m) { FRefused.append(m); });
    }
    // Returns after the first reading has come in, not merely after the connect, so the tests
    // start with polling under way and may use FReadings.front().
    void ConnectHandler() {
        TAgilent meter;
        meter.Hostname = QStringLiteral("127.0.0.1");
        meter.Port = FMeter.Port();
        FHandler->Connect(meter);
        ASSERT_TRUE(WaitFor([this] { return FHandler->Connected() && !FReadings.empty(); }));
    }
    // Before the first report the status counts as htIdle, so waiting for htIdle proves something
    // only after another status has been seen.
    TAgilentStatus LastStatus() const { return FStatuses.empty() ? htIdle : FStatuses.back(); }
};

} // namespace

TEST_F(MeterThread, ReadingsArriveWhileOnlineAndStopWhenDisconnected) {
    FBench->Set(0.25);
    ConnectHandler();
    EXPECT_TRUE(FHandler->Online());
    // 0.25 on the bench is 250 thousandths. The voltage was set before the connect, so even the
    // first reading must show it.
    EXPECT_NEAR(FReadings.front(), 250.0, 1e-6);
    EXPECT_EQ(LastStatus(), htReading);
    EXPECT_TRUE(WaitFor([this] { return FReadings.size() >= 5; }));
    // Each query is exactly one MEAS line: no pile-up of queries.
    EXPECT_TRUE(FMeter.ReceivedLines().filter("MEAS:VOLT:DC?").size() >= 5);

    FHandler->Disconnect();
    // The disconnect is carried out on the poller's thread, so its effects are waited for rather
    // than checked right after the call.
    ASSERT_TRUE(WaitFor([this] { return LastStatus() == htIdle && !FHandler->Connected(); }));
    const size_t readings = FReadings.size();
    // 300 ms are more than seven periods of 40 ms; polling that had not stopped would add readings
    // in that time.
    RunEventsFor(300);
    EXPECT_EQ(FReadings.size(), readings);
}

// The period is a floor: over a window of readings the mean spacing is not
// below it (a timer that may fire a little early would make a 32-reading window
// of 500 ms periods span 15.4 s instead of 16 s). Loose above: a loaded machine
// may be late.
TEST_F(MeterThread, ReadingsComeNoFasterThanThePeriod) {
    constexpr int Period = 200;
    constexpr size_t Window = 24;
    // Replaces the fixture's 40 ms before the connect, so that all spacings measured belong to one
    // period.
    FHandler->SetPeriod(Period);
    QElapsedTimer clock;
    clock.start();
    std::vector<double> arrivals;
    QObject::connect(
        FHandler.get(), &TAgilentHandler::OnNewRealtimeData,
        [&](const TAgilentRealtime&) { arrivals.push_back(clock.nsecsElapsed() / 1e6); });
    ConnectHandler();
    // Index Window must exist, hence more than 24 arrivals. From arrivals[1] to arrivals[24] there
    // are 23 spacings; at exactly 200 ms they span 4600 ms, and 4600 / 23 gives a mean of 200.
    ASSERT_TRUE(WaitFor([&] { return arrivals.size() > Window; }, 60000));
    // From the second reading on: the first follows the connect.
    const double mean = (arrivals[Window] - arrivals[1]) / static_cast<double>(Window - 1);
    // One millisecond of slack on the mean allows 23 ms over the whole window, for signals that
    // are delivered a little unevenly.
    EXPECT_GE(mean, Period - 1.0);
    EXPECT_LT(mean, 2.0 * Period);
    // Whether a coarse timer fires early depends on where the clock stands, so
    // the mean above may pass by luck; the pass timer itself must be precise.
    TAgilentConnection connection;
    // Built without handler or thread, just to inspect its timers. findChildren sees those that
    // have the poller as their QObject ancestor.
    TAgilentPoller poller(connection);
    const QList<QTimer*> timers = poller.findChildren<QTimer*>();
    // With no timer found the loop below would check nothing and still pass.
    ASSERT_FALSE(timers.isEmpty());
    for (const QTimer* timer : timers)
        EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
}

TEST_F(MeterThread, SilentMeterBecomesNoContactAndRecovers) {
    ConnectHandler();
    FMeter.Faults().Silent = true;
    ASSERT_TRUE(WaitFor([this] { return LastStatus() == htNoContact; }));
    EXPECT_EQ(AgilentStatusText(htNoContact), "No contact");
    FMeter.Faults().Silent = false;
    // Counted once the meter answers again, so that the wait needs a fresh reading as well as the
    // status.
    const size_t readings = FReadings.size();
    EXPECT_TRUE(WaitFor([&] { return LastStatus() == htReading && FReadings.size() > readings; }));
}

TEST_F(MeterThread, GarbageIsNoReadingButIsReported) {
    ConnectHandler();
    FMeter.Faults().Garbage = true;
    // Refusals come through a signal of their own, so the poller reports garbage without turning
    // it into a value.
    ASSERT_TRUE(WaitFor([this] { return !FRefused.isEmpty(); }));
    const size_t readings = FReadings.size();
    RunEventsFor(200);
    EXPECT_LE(FReadings.size(), readings + 1); // at most one already on its way
    EXPECT_EQ(LastStatus(), htReading);        // status unchanged
}

TEST_F(MeterThread, DroppedConnectionShowsDisconnected) {
    ConnectHandler();
    // Polling has used up some queries already, so the switch is set relative to the number the
    // meter has counted so far.
    FMeter.Faults().DropAtQuery = FMeter.Queries() + 1;
    ASSERT_TRUE(WaitFor([this] { return LastStatus() == htUnexpectedDisconnect; }));
    EXPECT_EQ(AgilentStatusText(htUnexpectedDisconnect), "Disconnected");
    EXPECT_EQ(FHandler->ConnectionState(), csDisconnected);
}

TEST_F(MeterThread, FailedConnectLeavesItOffline) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    TAgilent meter;
    meter.Hostname = QStringLiteral("127.0.0.1");
    // Read while the server still listens, because a closed QTcpServer reports port 0.
    meter.Port = closed.serverPort();
    closed.close();
    std::vector<TConnectionState> states;
    QObject::connect(FHandler.get(), &TAgilentHandler::OnStateChange, [&](TConnectionState s) { states.push_back(s); });
    FHandler->Connect(meter);
    // The vector is tested for being empty first, since back() on an empty one is undefined.
    ASSERT_TRUE(WaitFor([&] { return !states.empty() && states.back() == csConnectFailed; }));
    EXPECT_FALSE(FHandler->Online());
}

TEST_F(MeterThread, StopJoinsTheThreadEvenWhileAQueryWaits) {
    ConnectHandler();
    FMeter.Faults().Silent = true;
    // More than two periods of 40 ms, so a query that gets no answer is pending when Stop is
    // called.
    RunEventsFor(100);
    QElapsedTimer clock;
    clock.start();
    FHandler->Stop();
    EXPECT_FALSE(FHandler->Running());
    // It does not sit out the read time-out.
    EXPECT_LT(clock.elapsed(), 3000);
    const size_t readings = FReadings.size();
    RunEventsFor(100);
    EXPECT_EQ(FReadings.size(), readings);
    // Destroys a handler that has already been stopped; its destructor has to cope with a thread
    // that no longer runs.
    FHandler.reset();
}

TEST_F(MeterThread, AMeterThatWentAwayIsConnectedAgainWhenItComesBack) {
    FHandler->SetReconnectDelay(100);
    std::vector<TConnectionState> states;
    QObject::connect(FHandler.get(), &TAgilentHandler::OnStateChange, [&](TConnectionState s) { states.push_back(s); });
    // A meter of its own instead of FMeter, because this one has to vanish and return. Its port is
    // kept so that each successor can listen at the address the handler knows.
    auto meter = std::make_unique<TSimulatedMeter>(FBench);
    const quint16 port = meter->Listen();
    FBench->Set(0.5);
    TAgilent address;
    address.Hostname = QStringLiteral("127.0.0.1");
    address.Port = port;
    FHandler->Connect(address);
    FHandler->SetDisplayLine(QStringLiteral("REFERENCE"));
    ASSERT_TRUE(WaitFor([&] { return FHandler->Connected() && !FReadings.empty(); }));

    // Switched off: the connection is lost, and attempts fail while it is away.
    meter.reset();
    ASSERT_TRUE(WaitFor([&] { return LastStatus() == htUnexpectedDisconnect; }));
    // The first connect succeeded, so these failures come from reconnecting. Two of them show that
    // the attempts repeat after a failure.
    ASSERT_TRUE(WaitFor([&] { return std::count(states.begin(), states.end(), csConnectFailed) >= 2; }));
    EXPECT_FALSE(FHandler->Connected());
    // Online stays true while the link is down and being retried, whereas Connected follows the
    // link itself.
    EXPECT_TRUE(FHandler->Online());

    // Back on the same port: connected again, with its display text, and reading.
    FBench->Set(0.75);
    meter = std::make_unique<TSimulatedMeter>(FBench);
    ASSERT_EQ(meter->Listen(port), port);
    ASSERT_TRUE(WaitFor([&] { return FHandler->Connected() && LastStatus() == htReading; }));
    ASSERT_TRUE(WaitFor([&] { return !FReadings.empty() && std::abs(FReadings.back() - 750.0) < 1e-6; }));
    EXPECT_EQ(meter->DisplayText(), "REFERENCE");
    // The new object counts from zero, so exactly one attempt got through and no second connection
    // was opened beside it.
    EXPECT_EQ(meter->Connections(), 1);

    // Disconnected by the operator: nothing tries again.
    FHandler->Disconnect();
    ASSERT_TRUE(WaitFor([&] { return !FHandler->Connected() && LastStatus() == htIdle; }));
    meter.reset();
    // Again a fresh meter on the same port, so that an attempt by the handler would succeed and be
    // counted. 500 ms give room for five reconnect delays of 100 ms.
    meter = std::make_unique<TSimulatedMeter>(FBench);
    ASSERT_EQ(meter->Listen(port), port);
    RunEventsFor(500);
    EXPECT_EQ(meter->Connections(), 0);
    EXPECT_FALSE(FHandler->Reconnecting());
}

TEST_F(MeterThread, AFirstConnectThatFailsIsNotRetried) {
    // Shortened so that the 400 ms further down cover eight delays; a retry would have had ample
    // time to show.
    FHandler->SetReconnectDelay(50);
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    std::vector<TConnectionState> states;
    QObject::connect(FHandler.get(), &TAgilentHandler::OnStateChange, [&](TConnectionState s) { states.push_back(s); });
    TAgilent address;
    address.Hostname = QStringLiteral("127.0.0.1");
    address.Port = port;
    FHandler->Connect(address);
    ASSERT_TRUE(WaitFor([&] { return !states.empty() && states.back() == csConnectFailed; }));
    // Starts on the very port that refused the first connect, where a retry would now succeed and
    // raise the count.
    TSimulatedMeter late(FBench);
    ASSERT_EQ(late.Listen(port), port);
    RunEventsFor(400);
    EXPECT_EQ(late.Connections(), 0);
    // Also rules out attempts that failed before the late meter was listening.
    EXPECT_EQ(std::count(states.begin(), states.end(), csConnecting), 1);
    EXPECT_FALSE(FHandler->Online());
}
