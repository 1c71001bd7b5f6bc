// The power supply as the apply chain asks for it before a run: mains or
// battery, and the battery's charge. Tests install a replacement.
#pragma once

struct PowerState {
    int nAcLine = 255;   // 0 battery, 1 mains, 255 unknown
    int nPercent = 255;  // 0..100, 255 unknown
};

class IPowerState {
public:
    virtual ~IPowerState() = default;
    virtual PowerState Read() = 0;
};

// The installed replacement, or the system's own answer.
PowerState ReadPowerState();
// Installs a replacement (null: the system's again); returns the one before.
IPowerState* SetPowerStateSource(IPowerState* pSource);
