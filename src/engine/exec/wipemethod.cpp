// Wipe methods. One loop writes every pass; the methods differ only in what a
// pass writes and what the region's first sector holds afterwards.
#include "engine/exec/wipemethod.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ondisk/bootsig.h"
#include "engine/report/logfile.h"
#include "platform/clock.h"
#include "engine/report/progress.h"

namespace {

// What one pass writes.
enum PassKind {
    Pass_Byte,     // one repeated byte
    Pass_Triple,   // three bytes repeating from the start of every buffer
    Pass_Random,   // fresh random bytes in every buffer
};

struct PassPattern {
    PassKind kind = Pass_Byte;
    uint8_t bytes[3] = {0, 0, 0};
};

// What the region's first 512 bytes get in every pass, and what sector 0
// gets after the last pass.
enum FirstSectorRule {
    First_Plain,            // the pass pattern (zero wipe of a fixed disk)
    First_BootSignature,    // the pass pattern with 55 AA at 510 (zero wipe of a removable disk)
    First_ZeroWithSignature // zeros with 55 AA at 510; sector 0 zeroed at the end
};

using PatternOf = PassPattern (*)(int32_t nPass);

void FillPattern(const PassPattern& pat, uint8_t* p, size_t n, CWipeRandom& rng)
{
    switch (pat.kind) {
    case Pass_Byte:
        std::memset(p, pat.bytes[0], n);
        break;
    case Pass_Triple:
        for (size_t i = 0; i < n; ++i)
            p[i] = pat.bytes[i % 3];
        break;
    case Pass_Random:
        rng.Fill(p, n);
        break;
    }
}

void ApplyFirstSector(FirstSectorRule rule, uint8_t* p, size_t n)
{
    if (n < 512)
        return;
    if (rule == First_ZeroWithSignature)
        std::memset(p, 0, 512);
    if (rule != First_Plain)
        SetBootSignature(p);
}

struct WipeJob {
    IDisk* pDisk;
    int64_t nStart;
    int64_t nCount;
    int32_t nPasses;
    PatternOf pfnPattern;
    FirstSectorRule rule;
    int nWriteError;
    IProgress* pProgress;
};

// Progress of a bulk loop, at most once a second through the clock seam.
struct Throttle {
    uint64_t nLast = PlatGetTickCount64();
    bool Due()
    {
        uint64_t nNow = PlatGetTickCount64();
        if (nNow - nLast < 1000)
            return false;
        nLast = nNow;
        return true;
    }
};

int FailCancelled(IProgress& progress)
{
    progress.SetErrorCode(PRG_ERROR_CANCELLED);
    GetObjectLog()->Write("%s: User cancel operations.", ZX_LOC);
    return 0;
}

int RunWipe(const WipeJob& job)
{
    IProgress& progress = *job.pProgress;
    if (job.nPasses <= 0 || job.nCount <= 0)
        return 1;
    if (!job.pDisk || job.nStart < 0) {
        progress.SetErrorCode(WIPE_ERROR_WRITE);
        GetObjectLog()->Write("%s: Failed to wipe: no disk.", ZX_LOC);
        return 0;
    }
    const uint32_t nBps = job.pDisk->GetBytesPerSector() ? job.pDisk->GetBytesPerSector() : 512;
    const int64_t nChunk = WIPE_CHUNK_BYTES / nBps;
    const int64_t nFull = job.nCount / nChunk;
    const int64_t nTail = job.nCount % nChunk;
    const double dTotal = static_cast<double>(job.nCount) * job.nPasses;

    std::vector<uint8_t> buf(static_cast<size_t>((nFull ? nChunk : nTail) * nBps));
    CWipeRandom rng;
    Throttle throttle;

    for (int32_t p = 1; p <= job.nPasses; ++p) {
        const PassPattern pat = job.pfnPattern(p);
        int64_t nDone = 0;
        auto report = [&]() {
            SetProgressSizeText(nBps, job.nCount, nDone, progress, p);
            double dDone = static_cast<double>(job.nCount) * (p - 1) + static_cast<double>(nDone);
            progress.SetPercent(static_cast<int>(static_cast<float>(dDone / dTotal * 100.0)));
        };
        // A fixed pattern is filled once per pass (again after the first
        // sector's content went into the buffer); random data per write.
        bool bRefill = true;
        for (int64_t c = 0; c <= nFull; ++c) {
            const int64_t n = c < nFull ? nChunk : nTail;
            if (n == 0)
                break;
            const size_t nBytes = static_cast<size_t>(n * nBps);
            if (pat.kind == Pass_Random || bRefill) {
                FillPattern(pat, buf.data(), buf.size(), rng);
                bRefill = false;
            }
            if (c == 0 && job.rule != First_Plain) {
                ApplyFirstSector(job.rule, buf.data(), nBytes);
                bRefill = true;
            }
            if (!job.pDisk->WriteSector(buf.data(), job.nStart + c * nChunk, static_cast<int32_t>(n))) {
                progress.SetErrorCode(job.nWriteError);
                GetObjectLog()->Write("%s: Failed to wipe: write of %lld sectors at %lld failed (pass %d).", ZX_LOC,
                                      static_cast<long long>(n), static_cast<long long>(job.nStart + c * nChunk),
                                      p);
                return 0;
            }
            nDone += n;
            if (throttle.Due())
                report();
            if (progress.IsAborted())
                return FailCancelled(progress);
        }
    }
    if (job.rule == First_ZeroWithSignature && job.nStart == 0) {
        std::vector<uint8_t> zero(nBps, 0);
        if (!job.pDisk->WriteSector(zero.data(), 0, 1)) {
            progress.SetErrorCode(job.nWriteError);
            GetObjectLog()->Write("%s: Failed to wipe: write of sector 0 failed.", ZX_LOC);
            return 0;
        }
    }
    progress.SetPercent(100);
    return 1;
}

PassPattern ZeroPass(int32_t)
{
    return PassPattern{};
}

PassPattern RandomPass(int32_t)
{
    PassPattern pat;
    pat.kind = Pass_Random;
    return pat;
}

// DoD 5220.22-M, rounds of three: a byte, its complement, random.
PassPattern DoDPass(int32_t nPass)
{
    PassPattern pat;
    switch ((nPass - 1) % 3) {
    case 0:
        pat.bytes[0] = 0x00;
        break;
    case 1:
        pat.bytes[0] = 0xFF;
        break;
    default:
        pat.kind = Pass_Random;
        break;
    }
    return pat;
}

PassPattern GutmannPass(int32_t nPass)
{
    PassPattern pat;
    uint8_t b[3];
    if (!GutmannPattern(nPass, b)) {
        pat.kind = Pass_Random;
        return pat;
    }
    pat.kind = (b[0] == b[1] && b[1] == b[2]) ? Pass_Byte : Pass_Triple;
    std::memcpy(pat.bytes, b, 3);
    return pat;
}

constexpr int32_t GUTMANN_PASSES = 35;

}  // namespace

CWipeRandom::CWipeRandom()
{
    std::random_device rd;
    // splitmix64 spreads the entropy over the whole state, never all zero.
    uint64_t x = (static_cast<uint64_t>(rd()) << 32) ^ rd();
    for (uint64_t& s : m_s) {
        x += 0x9E3779B97F4A7C15ull;
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        s = z ^ (z >> 31) ^ (static_cast<uint64_t>(rd()) << 16);
    }
    if (!(m_s[0] | m_s[1] | m_s[2] | m_s[3]))
        m_s[0] = 1;
}

// xoshiro256**: several GB/s, far faster than the disk.
uint64_t CWipeRandom::Next()
{
    auto rotl = [](uint64_t v, int k) { return (v << k) | (v >> (64 - k)); };
    const uint64_t result = rotl(m_s[1] * 5, 7) * 9;
    const uint64_t t = m_s[1] << 17;
    m_s[2] ^= m_s[0];
    m_s[3] ^= m_s[1];
    m_s[1] ^= m_s[2];
    m_s[0] ^= m_s[3];
    m_s[2] ^= t;
    m_s[3] = rotl(m_s[3], 45);
    return result;
}

void CWipeRandom::Fill(uint8_t* p, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v = Next();
        std::memcpy(p + i, &v, 8);
    }
    if (i < n) {
        uint64_t v = Next();
        std::memcpy(p + i, &v, n - i);
    }
}

bool GutmannPattern(int32_t nPass, uint8_t pPattern[3])
{
    static const uint8_t s_rot[3][3] = {{0x92, 0x49, 0x24}, {0x49, 0x24, 0x92}, {0x24, 0x92, 0x49}};
    static const uint8_t s_rot2[3][3] = {{0x6D, 0xB6, 0xDB}, {0xB6, 0xDB, 0x6D}, {0xDB, 0x6D, 0xB6}};
    auto put = [pPattern](uint8_t a, uint8_t b, uint8_t c) {
        pPattern[0] = a;
        pPattern[1] = b;
        pPattern[2] = c;
        return true;
    };
    if (nPass == 5)
        return put(0x55, 0x55, 0x55);
    if (nPass == 6)
        return put(0xAA, 0xAA, 0xAA);
    if (nPass >= 7 && nPass <= 9)
        return put(s_rot[nPass - 7][0], s_rot[nPass - 7][1], s_rot[nPass - 7][2]);
    if (nPass >= 10 && nPass <= 25) {
        uint8_t b = static_cast<uint8_t>((nPass - 10) * 0x11);
        return put(b, b, b);
    }
    if (nPass >= 26 && nPass <= 28)
        return put(s_rot[nPass - 26][0], s_rot[nPass - 26][1], s_rot[nPass - 26][2]);
    if (nPass >= 29 && nPass <= 31)
        return put(s_rot2[nPass - 29][0], s_rot2[nPass - 29][1], s_rot2[nPass - 29][2]);
    return false;
}

void SetProgressSizeText(uint32_t nBytesPerSector, int64_t nTotal, int64_t nDone, IProgress& progress, int32_t nPass)
{
    wchar_t szDone[64] = {};
    wchar_t szTotal[64] = {};
    SizeToText(szDone, nDone * static_cast<int64_t>(nBytesPerSector));
    SizeToText(szTotal, nTotal * static_cast<int64_t>(nBytesPerSector));
    std::wstring strText;
    if (nPass)
        strText = FormatCheckedKey(L"0033", "dss", L"Pass %d: %s of %s", nPass, szDone, szTotal);
    else
        strText = FormatCheckedKey(L"0032", "ss", L"%s of %s", szDone, szTotal);
    progress.SetStatusText(strText.c_str());
}

int WipeZero(COperation&, IDisk* pDisk, int32_t nPasses, int32_t, int64_t nStart, int64_t nCount,
             IProgress& progress)
{
    WipeJob job{pDisk, nStart, nCount, nPasses, ZeroPass,
                (pDisk && pDisk->IsRemovable()) ? First_BootSignature : First_Plain, WIPE_ERROR_ZERO_WRITE,
                &progress};
    return RunWipe(job);
}

int WipeRandom(COperation&, IDisk* pDisk, int32_t nPasses, int32_t, int64_t nStart, int64_t nCount,
               IProgress& progress)
{
    WipeJob job{pDisk, nStart, nCount, nPasses, RandomPass, First_ZeroWithSignature, WIPE_ERROR_WRITE, &progress};
    return RunWipe(job);
}

int WipeDoD(COperation&, IDisk* pDisk, int32_t nPasses, int32_t, int64_t nStart, int64_t nCount,
            IProgress& progress)
{
    if (nPasses > 0x10000000)
        nPasses = 0x10000000;
    WipeJob job{pDisk, nStart, nCount, nPasses * 3, DoDPass, First_ZeroWithSignature, WIPE_ERROR_WRITE, &progress};
    return RunWipe(job);
}

int WipeGutmann(COperation&, IDisk* pDisk, int32_t, int64_t nStart, int64_t nCount, IProgress& progress)
{
    WipeJob job{pDisk,          nStart, nCount, GUTMANN_PASSES, GutmannPass, First_ZeroWithSignature,
                WIPE_ERROR_WRITE, &progress};
    return RunWipe(job);
}

int RunWipeMethod(int32_t nMethod, COperation& op, IDisk* pDisk, int32_t nPasses, int32_t nDisk, int64_t nStart,
                  int64_t nCount, IProgress& progress, const char* pszCaller)
{
    switch (nMethod) {
    case Wipe_None:
        return 1;
    case Wipe_Zeros:
        return WipeZero(op, pDisk, nPasses, nDisk, nStart, nCount, progress);
    case Wipe_Random:
        return WipeRandom(op, pDisk, nPasses, nDisk, nStart, nCount, progress);
    case Wipe_DoD:
        return WipeDoD(op, pDisk, nPasses, nDisk, nStart, nCount, progress);
    case Wipe_Gutmann:
        return WipeGutmann(op, pDisk, nDisk, nStart, nCount, progress);
    default:
        GetObjectLog()->Write("%s: Unknown wipe method %d in %s.", ZX_LOC, nMethod, pszCaller);
        return 0;
    }
}
