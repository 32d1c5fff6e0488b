// Resident memory of this process, from /proc/self/status. The peak is the kernel's high-water
// mark after resetting it at start(), or, where the reset is not allowed, the largest of the
// samples taken.
#pragma once

#include <QtGlobal>

class MemoryProbe
{
public:
    // Takes the current resident size as the base and resets the high-water mark.
    void start();
    void sample();
    // Peak resident size since start() minus the base.
    qint64 growthKib() const;

private:
    static qint64 statusKib(const char* field);
    static bool resetPeak();

    qint64 m_baseKib = 0;
    qint64 m_sampledMaxKib = 0;
    bool m_peakWasReset = false;
};
