// The WinPE build engine as the media wizard reaches it: a factory that makes
// builders and the builder's calls, in the order of their table. The engine
// is an outside component; this build carries none, so the process-wide
// factory is null unless one is set (the tests set a fake that records what
// it is asked and reports what it is told to).
//
// What the builder reads and writes across the seam is plain records of
// fixed layout: no library string or container ever crosses it.
#pragma once

#include <cstddef>
#include <cstdint>

// Status of a build, owned by the builder; the wizard reads two fields.
struct PeBuildStatus {
    uint32_t nReserved;
    uint32_t nProgress;   // tenths of a percent, 0 to 1000
    int32_t nState;       // 2 finished, 4 and 6 ended without success, else running
};
constexpr int32_t kPeBuildFinished = 2;

// One driver the builder offers during a build (event 257): two texts for
// the list and the decision written back on OK.
struct PeDriverCandidate {
    wchar_t szName[260];   // shown in the third column
    char szInfo[260];      // ANSI code page, shown in the second column
    int32_t nDecision;     // 1 add the driver, 2 leave it out
};
constexpr int32_t kPeDriverAdd = 1;
constexpr int32_t kPeDriverLeave = 2;

// Event 257's parameter points at this: the candidates as first and
// past-the-end positions of one array.
struct PeDriverCandidateList {
    PeDriverCandidate* pFirst;
    PeDriverCandidate* pEnd;
};
constexpr int kPeEventSelectDrivers = 257;

// The output the user chose, handed to the builder before the build.
struct PeOutputChoice {
    int32_t nKind;              // 0 CD/DVD, 1 ISO file, 2 USB drive
    wchar_t szTarget[260];      // the drive ("E:") or the ISO file's path
};
constexpr int32_t kPeTargetCd = 0;
constexpr int32_t kPeTargetIso = 1;
constexpr int32_t kPeTargetUsb = 2;

// Called on the builder's thread during Build; returns 1.
typedef int (*PeBuildCallback)(int nEvent, intptr_t nParam, intptr_t n3, intptr_t n4, intptr_t n5, void* pContext);

class IWinPEBuilder {
public:
    virtual int Init() = 0;                 // 0: ready to build
    virtual void Release() = 0;             // frees the builder; no call after it
    virtual void NotifyCancel(int n) = 0;   // the wizard was cancelled while no build ran
    virtual void Build() = 0;               // blocks until the build ends
    virtual const PeBuildStatus* GetStatus() = 0;  // callable while Build runs
    // After an ISO build: the made file's path (a wide text owned by the
    // builder, valid until Release), else 0.
    virtual intptr_t GetResultInfo() = 0;
    virtual int GetTargetKind() = 0;
    virtual void SetProgramFile(const wchar_t* psz) = 0;
    virtual void SetCallback(PeBuildCallback pfn, void* pContext) = 0;
    virtual void SetSourcePath(const wchar_t* psz) = 0;
    // Beyond the engine's first calls: the output and the drivers to carry.
    virtual void SetOutput(const PeOutputChoice* pChoice) = 0;
    virtual void SetDriverFiles(const wchar_t* const* ppszPaths, size_t nCount) = 0;

protected:
    ~IWinPEBuilder() = default;
};

class IWinPEBuilderFactory {
public:
    virtual void Reserved() = 0;
    // Stores a new builder through ppBuilder (null when none can be made).
    virtual void CreateBuilder(int nKind, IWinPEBuilder** ppBuilder) = 0;

protected:
    ~IWinPEBuilderFactory() = default;
};

// The process-wide factory: null unless set (no engine ships with this build).
IWinPEBuilderFactory* WinPEBuilderFactory();
void SetWinPEBuilderFactory(IWinPEBuilderFactory* pFactory);
