#include "PanelsTestSupport.h"
#include "panels/SaveDialog.h"

#include <limits>

TEST (FormatDuration, RoundsToWholeSecondsAndGuardsDamagedLengths)
{
    struct Case { double seconds; const char* text; };
    const Case cases[] = {
        { 42.4, "0:42" },
        { 119.6, "2:00" },
        { 3725.0, "62:05" },
        { 59.5, "1:00" },
        { 0.0, "0:00" },
        { -3.0, "0:00" },
        { std::numeric_limits<double>::quiet_NaN(), "0:00" },
        { std::numeric_limits<double>::infinity(), "0:00" },
        { -std::numeric_limits<double>::infinity(), "0:00" },
        { 1e300, "6000:00" },             // limited to 100 hours
        { 360000.4, "6000:00" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (vn::formatDuration (c.seconds), c.text) << c.seconds;
}
