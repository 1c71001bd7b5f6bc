// A BCD store patched in the raw hive file, without loading it: device
// elements that name a moved partition follow it, and the placeholders of a
// template store (bcdedit.h) are filled with real identities.
//
// Raw facts used: cells lie in the bins after the 4096-byte base block, each
// starts with its size as a signed 32-bit number (negative = in use); the 88
// bytes of a device value sit in a 96-byte cell (size A0 FF FF FF) 4 bytes
// after its start. A ramdisk device holds its partition at device byte 84
// (style at 104, disk at 108) and its image path at 140.
//
// Every match is a cell in use found by walking the bins, with the fields of
// a device where they must be; placeholders count only inside a cell in use.
// A file that is not a whole hive, or whose base block shows changes not yet
// replayed from its log (the two sequence numbers differ), is refused. A
// changed store is written whole, beside the old file and renamed over it
// (PlatReplaceFileContent): a cut or a failure leaves the old store or the
// new one, never a device whose offset moved and whose signature did not.
// A store without a match is not written at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boot/bcdfix.h"

// What a template fill puts where no record of the list applies: the
// system partition (boot manager and memory tester) and the boot partition.
struct BcdTemplateFill {
    BcdFixEntry system;
    BcdFixEntry boot;
    const std::vector<BcdFixParam>* pRecords = nullptr;
};

// Why a store was refused.
enum class BcdStoreFault { None, Unreadable, NotAHive, Unreplayed, WriteFailed };

// The byte-level halves, over a whole store file in memory. The first two
// return how many fields they changed.
size_t FillBcdTemplateBytes(std::vector<uint8_t>* pStore, const BcdTemplateFill& fill);
size_t MoveBcdPartitionBytes(std::vector<uint8_t>* pStore, uint32_t nBytesPerSector, uint32_t nOldSignature,
                             uint64_t nOldStart, uint32_t nNewSignature, uint64_t nNewStart);
BcdStoreFault CheckStoreBytes(const std::vector<uint8_t>& store);

class CBcdFile {
public:
    explicit CBcdFile(uint32_t nBytesPerSector = 512) : m_nBytesPerSector(nBytesPerSector ? nBytesPerSector : 512) {}
    virtual ~CBcdFile() = default;

    // Device elements naming (old signature, old start sector) are rewritten
    // to the new place; pChanged says whether anything was.
    bool UpdateBcd(const std::wstring& strStore, uint32_t nOldSignature, uint64_t nOldStart, uint32_t nNewSignature,
                   uint64_t nNewStart, bool* pChanged = nullptr);
    // Template fills for an MBR target (signature, start sectors) and a GPT
    // target (disk GUID, partition GUIDs); a loader's ordinal picks its
    // record of the list where there is one.
    bool UpdateBcd2MbrForWin8(const std::wstring& strStore, uint32_t nSignature, uint64_t nSystemStart,
                              uint64_t nBootStart, const std::vector<BcdFixParam>* pRecords);
    bool UpdateBcd2GptForWin8(const std::wstring& strStore, const uint8_t* pDiskGuid, const uint8_t* pSystemGuid,
                              const uint8_t* pBootGuid, const std::vector<BcdFixParam>* pRecords);

    BcdStoreFault LastFault() const { return m_fault; }

protected:
    // The store's file given the new bytes in one step; false leaves it as it was.
    virtual bool ReplaceStore(const std::wstring& strStore, const std::vector<uint8_t>& bytes);

private:
    bool ReadStore(const std::wstring& strStore, std::vector<uint8_t>* pStore);
    bool WriteChanges(const std::wstring& strStore, const std::vector<uint8_t>& after);
    bool Fill(const std::wstring& strStore, const BcdTemplateFill& fill);

    uint32_t m_nBytesPerSector;
    BcdStoreFault m_fault = BcdStoreFault::None;
};
