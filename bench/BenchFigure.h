#pragma once

// One line per figure for the table bench/run prints at its end, written to standard output beside each benchmark's
// own words:
//
//   figure|<name>|<hub>|<reference>|<ratio>|<target>|<verdict>
//
// The verdict is "met", "MISSED", "report" (a figure with no target) or "FAILED" (the case did not run through).

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace benchFigure
{
/** The median of a benchmark's runs; 0 for none. */
inline double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0);
}

inline std::string format (const char* pattern, double value)
{
    char text[64];
    std::snprintf (text, sizeof (text), pattern, value);
    return text;
}

/** A field as the table can hold it: its separator would split the field into two columns. */
inline std::string field (std::string text)
{
    std::replace (text.begin(), text.end(), '|', '/');
    return text;
}

inline void print (const std::string& name, const std::string& hub, const std::string& reference,
                   const std::string& ratio, const std::string& target, const std::string& verdict)
{
    std::printf ("figure|%s|%s|%s|%s|%s|%s\n", field (name).c_str(), field (hub).c_str(), field (reference).c_str(),
                 field (ratio).c_str(), field (target).c_str(), field (verdict).c_str());
    std::fflush (stdout);
}

/** A figure held to a ratio of the hub against its reference: met when the ratio is at most `limit`. */
inline void ratio (const std::string& name, const std::string& hub, const std::string& reference, double value,
                   double limit, bool ran = true)
{
    print (name, hub, reference, format ("%.2f", value), "<= " + format ("%.2f", limit),
           !ran ? "FAILED" : (value <= limit ? "met" : "MISSED"));
}

/** A ratio measured and shown with no target. */
inline void reported (const std::string& name, const std::string& hub, const std::string& reference, double value,
                      bool ran = true)
{
    print (name, hub, reference, format ("%.2f", value), "-", ran ? "report" : "FAILED");
}

/** A figure held to an absolute bound (value below `limit`, in the unit the texts give), with no reference. */
inline void below (const std::string& name, double value, double limit, const char* unit, bool ran = true)
{
    const std::string u = unit;
    print (name, format ("%.1f", value) + " " + u, "-", "-", "< " + format ("%.0f", limit) + " " + u,
           !ran ? "FAILED" : (value < limit ? "met" : "MISSED"));
}
} // namespace benchFigure
