// The CALIBRATION page's grid and status texts, worked out by hand.
#include "CalibrationPageTexts.h"

#include <gtest/gtest.h>

using namespace pyralo;

TEST(CalibrationPageTexts, ResultRows) {
    const struct {
        const char* name;
        // Reference, instrument reading and counts. The counts do not appear in the row, as the 12
        // of the first case shows.
        TCalibrationPoint point;
        bool fullScale;
        // Reference, instrument, size of the difference and that size in percent of the reference:
        // 18.75 / 18750 gives 0.10. Zero points leave the last column blank, and a reference of 0
        // gives NoPercentText, as there is nothing to divide by.
        std::array<const char*, 4> texts;
    } cases[] = {
        {"zero point: no percentage", {0.43, -1.27, 12}, false, {"0.43", "-1.27", "1.70", ""}},
        {"instrument above the reference",
         {18750.0, 18768.75, 0},
         true,
         {"18750.00", "18768.75", "18.75", "0.10"}},
        {"instrument below: the error is its size",
         {600000.0, 599400.0, 0},
         true,
         {"600000.00", "599400.00", "600.00", "0.10"}},
        // Eight significant digits: the decimals are rounded away, not invented.
        {"eight integer digits",
         {12345678.9, 0, 0},
         true,
         {"12345679.00", "0.00", "12345679.00", "100.00"}},
        {"full-scale reference of 0", {0, 5.5, 0}, true, {"0.00", "5.50", "5.50", NoPercentText}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto texts = resultRowTexts(c.point, c.fullScale);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(texts[i], c.texts[i]) << "column " << i + 1;
    }
}

TEST(CalibrationPageTexts, FactorRows) {
    EXPECT_EQ(factorRowTexts({-1234, 8371864}), (std::array<std::string, 2>{"-1234", "8371864"}));
    EXPECT_EQ(factorRowTexts({0, 0}), (std::array<std::string, 2>{"0", "0"}));
    // The smallest 32-bit value is written as a subtraction because 2147483648 itself does not fit
    // an int.
    EXPECT_EQ(factorRowTexts({2147483647, -2147483647 - 1}),
              (std::array<std::string, 2>{"2147483647", "-2147483648"}));
}

// Seven gains, zero and full scale, as found and as left make 28 steps. Full scale adds 7 and as
// left adds 14 to the gain's place: 64x as left is 14 + 7 + 7 = 28. The voltage is 1200 mV divided
// by the gain, so 37.5 mV at 32x.
TEST(CalibrationPageTexts, StepOfTheSequence) {
    const struct {
        TCalibrationCycle cycle;
        TCalibrationState state;
        const char* text;
    } cases[] = {
        {ccBefore, csIdle, "Calibration Idle"},
        {ccAfter, csIdle, "Calibration Idle"},
        {ccBefore, csZero1x, "Step 1 of 28: as found, zero at 1x (0 V, output off)"},
        {ccBefore, csZero64x, "Step 7 of 28: as found, zero at 64x (0 V, output off)"},
        {ccBefore, csSpan1x, "Step 8 of 28: as found, full scale at 1x (1200 mV, output on)"},
        {ccBefore, csSpan32x, "Step 13 of 28: as found, full scale at 32x (37.5 mV, output on)"},
        {ccAfter, csZero1x, "Step 15 of 28: as left, zero at 1x (0 V, output off)"},
        {ccAfter, csZero32x, "Step 20 of 28: as left, zero at 32x (0 V, output off)"},
        {ccAfter, csSpan64x, "Step 28 of 28: as left, full scale at 64x (18.75 mV, output on)"},
    };
    // The cycle and state numbers in the failure message identify the row.
    for (const auto& c : cases)
        EXPECT_EQ(stepText(c.cycle, c.state), c.text) << int(c.cycle) << "/" << int(c.state);
}
