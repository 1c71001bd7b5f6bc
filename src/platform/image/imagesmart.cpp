// The health data of an image disk, answered as a drive answers the SMART
// control codes and the NVMe health-log query, from the files the disk's
// entry names (smart=, nvme=). A file that cannot be read or whose sections
// do not check out fails the call as a drive that gives no data would.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ondisk/smartdata.h"
#include "platform/image/imagestate.h"
#include "platform/plainfile.h"

namespace {

constexpr size_t kMaxHealthFile = 64 * 1024;

bool ReadSmallFile(const std::wstring& strPath, std::vector<uint8_t>* pOut)
{
    FILE* f = PlatFileOpen(strPath, "rb");
    if (!f)
        return false;
    pOut->assign(kMaxHealthFile + 1, 0);
    const size_t nGot = std::fread(pOut->data(), 1, pOut->size(), f);
    std::fclose(f);
    pOut->resize(nGot);
    return nGot <= kMaxHealthFile;
}

bool LoadBlob(const ImageDiskOptions& opts, SmartBlob* pBlob)
{
    std::vector<uint8_t> bytes;
    std::string strWhy;
    return ReadSmallFile(opts.strSmartFile, &bytes) && DecodeSmartBlob(bytes.data(), bytes.size(), pBlob, &strWhy);
}

constexpr DWORD kOutHead = offsetof(SENDCMDOUTPARAMS, bBuffer);

DWORD PutOut(const void* pData, DWORD nLen, void* pOut, DWORD nOutLen, DWORD* pReturned)
{
    if (!pOut || nOutLen < kOutHead + nLen)
        return ERROR_INSUFFICIENT_BUFFER;
    SENDCMDOUTPARAMS head;
    std::memset(&head, 0, sizeof(head));
    head.cBufferSize = nLen;
    std::memcpy(pOut, &head, kOutHead);
    std::memcpy(static_cast<uint8_t*>(pOut) + kOutHead, pData, nLen);
    *pReturned = kOutHead + nLen;
    return ERROR_SUCCESS;
}

} // namespace

DWORD ImageAnswerSmart(const ImageDiskOptions& opts, DWORD dwCode, const void* pIn, DWORD nInLen, void* pOut,
                       DWORD nOutLen, DWORD* pReturned)
{
    if (opts.strSmartFile.empty())
        return ERROR_INVALID_FUNCTION;
    if (dwCode == SMART_GET_VERSION) {
        if (!pOut || nOutLen < sizeof(GETVERSIONINPARAMS))
            return ERROR_INSUFFICIENT_BUFFER;
        GETVERSIONINPARAMS v;
        std::memset(&v, 0, sizeof(v));
        v.bVersion = 1;
        v.bRevision = 1;
        v.bIDEDeviceMap = 1;
        v.fCapabilities = CAP_SMART_CMD | 1u;  // ATA IDENTIFY and SMART
        std::memcpy(pOut, &v, sizeof(v));
        *pReturned = sizeof(v);
        return ERROR_SUCCESS;
    }
    constexpr DWORD kInHead = offsetof(SENDCMDINPARAMS, bBuffer);
    if (!pIn || nInLen < kInHead)
        return ERROR_INVALID_PARAMETER;
    SENDCMDINPARAMS in;
    std::memcpy(&in, pIn, kInHead);
    const IDEREGS& regs = in.irDriveRegs;
    SmartBlob blob;
    if (!LoadBlob(opts, &blob))
        return ERROR_IO_DEVICE;
    if (dwCode == SMART_RCV_DRIVE_DATA) {
        if (regs.bCommandReg == ID_CMD)
            return PutOut(blob.identify.data(), kAtaPageBytes, pOut, nOutLen, pReturned);
        if (regs.bCommandReg != SMART_CMD || regs.bCylLowReg != SMART_CYL_LOW || regs.bCylHighReg != SMART_CYL_HI)
            return ERROR_INVALID_PARAMETER;
        if (regs.bFeaturesReg == READ_ATTRIBUTES)
            return PutOut(blob.values.data(), kAtaPageBytes, pOut, nOutLen, pReturned);
        if (regs.bFeaturesReg == READ_THRESHOLDS)
            return blob.bThresholds ? PutOut(blob.thresholds.data(), kAtaPageBytes, pOut, nOutLen, pReturned)
                                    : ERROR_IO_DEVICE;
        return ERROR_INVALID_PARAMETER;
    }
    if (dwCode == SMART_SEND_DRIVE_COMMAND) {
        if (regs.bCommandReg != SMART_CMD || regs.bFeaturesReg != RETURN_SMART_STATUS)
            return ERROR_INVALID_PARAMETER;
        if (!blob.bStatus)
            return ERROR_IO_DEVICE;
        IDEREGS answer = regs;
        // A drive past a threshold answers with the cylinder registers turned.
        answer.bCylLowReg = blob.bHealthy ? SMART_CYL_LOW : 0xF4;
        answer.bCylHighReg = blob.bHealthy ? SMART_CYL_HI : 0x2C;
        return PutOut(&answer, sizeof(answer), pOut, nOutLen, pReturned);
    }
    return ERROR_INVALID_FUNCTION;
}

DWORD ImageAnswerNvmeLog(const ImageDiskOptions& opts, const void* pIn, DWORD nInLen, void* pOut, DWORD nOutLen,
                         DWORD* pReturned)
{
    constexpr DWORD kQueryHead = offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters);
    if (opts.strNvmeFile.empty())
        return ERROR_NOT_SUPPORTED;
    if (!pIn || nInLen < kQueryHead + sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA))
        return ERROR_INVALID_PARAMETER;
    STORAGE_PROTOCOL_SPECIFIC_DATA ask;
    std::memcpy(&ask, static_cast<const uint8_t*>(pIn) + kQueryHead, sizeof(ask));
    if (ask.ProtocolType != ProtocolTypeNvme || ask.DataType != NVMeDataTypeLogPage ||
        ask.ProtocolDataRequestValue != kNvmeLogPageHealthInfo)
        return ERROR_NOT_SUPPORTED;
    if (ask.ProtocolDataLength < kNvmeLogBytes || ask.ProtocolDataOffset < sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA))
        return ERROR_INVALID_PARAMETER;
    std::vector<uint8_t> log;
    if (!ReadSmallFile(opts.strNvmeFile, &log) || log.size() != kNvmeLogBytes)
        return ERROR_IO_DEVICE;
    const DWORD nDataAt = offsetof(STORAGE_PROTOCOL_DATA_DESCRIPTOR, ProtocolSpecificData) + ask.ProtocolDataOffset;
    if (!pOut || nOutLen < nDataAt || nOutLen - nDataAt < kNvmeLogBytes)
        return ERROR_INSUFFICIENT_BUFFER;
    STORAGE_PROTOCOL_DATA_DESCRIPTOR desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.Version = sizeof(desc);
    desc.Size = sizeof(desc);
    desc.ProtocolSpecificData = ask;
    desc.ProtocolSpecificData.ProtocolDataLength = kNvmeLogBytes;
    std::memset(pOut, 0, nDataAt);
    std::memcpy(pOut, &desc, sizeof(desc));
    std::memcpy(static_cast<uint8_t*>(pOut) + nDataAt, log.data(), kNvmeLogBytes);
    *pReturned = nDataAt + kNvmeLogBytes;
    return ERROR_SUCCESS;
}
