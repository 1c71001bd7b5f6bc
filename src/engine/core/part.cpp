/*
 * Holds the data of one partition or free region and keeps dependent fields in step when one of
 * them changes. Setting primary or logical recomputes the relative sector, and hiding changes the
 * type byte. Nothing here touches the disk; the table writers later read these values.
 */
#include "engine/core/part.h"

#include <cstring>

#include "ondisk/mbrformat.h"

namespace {

constexpr size_t LABEL_MAX_CHARS = 63;  // the field stays zero-terminated

} // namespace

CPart::CPart() : m_pOwner(nullptr), m_pDisk(nullptr), m_bSystemEx(0), m_bBootEx(0), m_bActiveEx(0)
{
    std::memset(&m_info, 0, sizeof(m_info));
    std::memset(&m_saved, 0, sizeof(m_saved));
}

// The caller owns the clone. The saved original and the Ex flags are not copied and start at zero.
IPart* CPart::Clone(IPartMgr* pNewMgr)
{
    auto* pClone = new CPart;
    pClone->m_info = m_info;
    pClone->m_pOwner = pNewMgr;
    pClone->m_pDisk = pNewMgr ? pNewMgr->GetDisk() : nullptr;
    return pClone;
}

void CPart::SetPartInfo(const PartInfo* pInfo)
{
    if (pInfo)
        m_info = *pInfo;
}

// Gives '*' for no letter and turns 'a' to 'z' into capitals; the stored value is unchanged.
wchar_t CPart::GetDirveLetter()
{
    wchar_t ch = m_info.chLetter;
    if (ch == 0)
        return L'*';
    if (ch >= L'a' && ch <= L'z')
        ch = static_cast<wchar_t>(ch - 0x20);
    return ch;
}

void CPart::SetDriveLetter(wchar_t chLetter)
{
    m_info.chLetter = chLetter ? chLetter : L'*';
}

void CPart::SetLabel(const wchar_t* pszLabel)
{
    // Clearing the whole field first ends a shorter label properly and makes a null one empty.
    std::memset(m_info.szLabel, 0, sizeof(m_info.szLabel));
    for (size_t i = 0; pszLabel && i < LABEL_MAX_CHARS && pszLabel[i]; ++i)
        m_info.szLabel[i] = pszLabel[i];
}

// For a logical this is its boot record: start 2063 with relative sector 63 gives 2000.
int64_t CPart::GetMbrStartSector()
{
    return m_info.bPrimary ? m_info.nStartSector : m_info.nStartSector - m_info.nRelativeSector;
}

PartInfo* CPart::SaveOriginalInfo()
{
    m_saved = m_info;
    return &m_saved;
}

void CPart::SetPrimary(int bPrimary)
{
    m_info.bPrimary = bPrimary;
    // A logical partition lies one track behind its extended boot record.
    if (bPrimary)
        m_info.nRelativeSector = m_info.nStartSector;
    else
        m_info.nRelativeSector = m_pDisk ? m_pDisk->GetSectorsPerTrack() : 0;
}

void CPart::SetHidden(int bHidden)
{
    m_info.bHidden = bHidden;
    // Only the hidden bit of the type changes, whichever way, and only on a
    // type that has a hidden form.
    m_info.nSystemId = MbrTypeWithHidden(m_info.nSystemId, bHidden != 0);
}

void CPart::SetGptEntry(const GptEntry* pEntry)
{
    if (pEntry)
        m_info.gpt = *pEntry;
}
