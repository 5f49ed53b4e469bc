// The demo bench's reference meter is as quiet as a good bench multimeter on its
// lowest DC range: at 0 V its first 32-reading window meets the calibration's
// stability rule, so a demo calibration waits for nothing but its own rules.
#include "AgilentConnection.h"
#include "CalibrationReadings.h"
#include "DemoBench.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <optional>

using namespace pyralo;
using pyralo::test::WaitFor;
using namespace pyralo::agilent;

TEST(DemoBench, MeterAtZeroVoltsIsStableWithinOneWindow) {
    TDemoBench bench(nullptr);
    const TAgilentList meters = bench.Meters();
    ASSERT_EQ(meters.Meters.size(), 1);
    TAgilentConnection link;
    std::optional<double> answer;
    QObject::connect(&link, &TAgilentConnection::QueryAnswered,
                     [&](TAgilentMeasurementType, double millivolts) { answer = millivolts; });
    link.Connect(meters.Meters.first().Hostname, meters.Meters.first().Port);
    ASSERT_TRUE(WaitFor([&] { return link.ConnectionState() != csConnecting; }));
    ASSERT_EQ(link.ConnectionState(), csConnected);

    MeterReadings readings;
    for (size_t i = 0; i < MeterWindowSize; ++i) {
        answer.reset();
        link.Query(tamDCVoltage);
        ASSERT_TRUE(WaitFor([&] { return answer.has_value(); })) << "reading " << i;
        readings.add(*answer);
    }
    // The rule: a spread under 1 uV (a zero mean has no relative spread).
    EXPECT_TRUE(readings.MeasuredValuesStable)
        << "standard deviation " << readings.Last.StdDev << " uV at 0 V";
    EXPECT_LT(readings.Last.StdDev, 0.5);
    EXPECT_NE(readings.Last.StdDev, 0.0) << "a real meter is never perfectly still";
}
