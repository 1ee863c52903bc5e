/*
 * Pins compareProductVersions, which returns -1, 0 or 1 after comparing dot-separated parts as
 * numbers, so 13.10 is above 13.9.
 */
#include "catalogue/ManifestService.h"

#include <gtest/gtest.h>

namespace
{
TEST (ProductVersions, CompareNumericallyByComponent)
{
    // Missing or empty parts count as zero (2 equals 2.0.0, 1..2 equals 1.0.2), text after the
    // digits is ignored (13.0.1-beta equals 13.0.1), and a part starting with a letter reads as
    // zero (v1 equals 0).
    const struct
    {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"13.10", "13.9", 1},     {"13.9", "13.10", -1},   {"2", "2.0", 0},
        {"2.0", "2.0.0", 0},      {"2", "2.0.0", 0},       {"13.0.1-beta", "13.0.1", 0},
        {"v1", "0", 0},           {"v1", "1", -1},         {"1..2", "1.0.2", 0},
        {"12.0.0", "13.0.0", -1}, {"13.1.0", "13.0.0", 1}, {"", "", 0},
        {"", "0.0", 0},           {"", "0.1", -1},         {"1.2.3.4", "1.2.3", 1},
        {" 7", "7", 0},           {"-1", "0", -1},         {"10", "9.99", 1},
    };

    for (const auto& c : cases)
        EXPECT_EQ (compareProductVersions (c.a, c.b), c.expected) << "'" << c.a << "' vs '" << c.b << "'";
}
} // namespace
