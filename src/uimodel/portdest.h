// The portable version's destination: what Next on the destination page
// accepts, and the name of the folder the copy is made in.
//
// A destination is a folder on a lettered drive ("D:" stands for "D:\")
// that exists, can be written and has room for the program folder. Refused:
// network paths (two backslashes in a row, or a mapped drive whose universal
// name is one), characters no file name may hold, a path that is not on a
// drive letter, a path of 260 characters or more, and a folder inside the
// program's own folder (the copy would copy itself). When the free space
// cannot be read the copy is refused as too large: a medium whose room is
// unknown would otherwise be filled until the copy fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace uim {

// What the page knows when Next is pressed.
struct PortableDestChoice {
    bool bUsbDevice = false;
    wchar_t chDeviceLetter = 0;      // device mode: the chosen entry's letter; 0 or '*' for none
    std::wstring strCustomPath;      // folder mode: the text of the folder box
    std::wstring strProgramFolder;   // the program's folder, the copy's source
};

// What the page asks of the system.
class IPortableDestProbe {
public:
    virtual ~IPortableDestProbe() = default;
    // The universal name of a path on a mapped network drive; false for a
    // path that is no network path (or whose name cannot be had).
    virtual bool GetUniversalPath(const std::wstring& strPath, std::wstring* pUniversal) = 0;
    virtual bool PathExists(const std::wstring& strPath) = 0;
    virtual bool CanWriteToFolder(const std::wstring& strFolder) = 0;
    // The bytes the copy needs (the program folder measured); false when it
    // cannot be measured (the copy then finds out itself).
    virtual bool MeasureProgram(uint64_t* pBytes) = 0;
    // The free bytes of the volume at a root "X:\" (all of it, not the
    // user's quota); false when they cannot be read.
    virtual bool GetFreeBytes(const std::wstring& strRoot, uint64_t* pBytes) = 0;
};

struct PortableDestResult {
    std::wstring strRefusal;   // the language key of the message; empty when accepted
    std::wstring strFolder;    // the chosen folder, ending in a backslash
    std::wstring strDesPath;   // the folder the copy is made in: strFolder + PortableFolderName()
};

PortableDestResult CheckPortableDestination(const PortableDestChoice& choice, IPortableDestProbe& probe);

// The device list of the destination page, from the disks of the layout in
// disk order: one entry per part (partition or free region) of each disk
// with removable media ("<product>    ( E: )", "*" for a part without a
// letter), the product name alone for such a disk that lists no parts. A
// fixed disk is never listed, whatever its bus. The folder box starts at the
// root of the lettered part with the most used sectors ("C:\" when none).
struct PortableScanPart {
    wchar_t chLetter = 0;       // 0 or '*': none
    uint64_t nUsedSectors = 0;
};
struct PortableScanDisk {
    bool bRemovable = false;
    std::wstring strProduct;
    std::vector<PortableScanPart> parts;
};
struct PortableScanResult {
    std::vector<std::wstring> entries;   // empty: no device (the box shows language text 1015)
    std::vector<wchar_t> letters;        // per entry: the letter, '*' for a part without one, 0 for a bare disk
    std::wstring strCustomPath;
    bool bUsbMode = false;               // a device is offered (the first is selected)
    std::wstring strWarning;             // language key of the warning line, empty for none
};
PortableScanResult ScanPortableDevices(const std::vector<PortableScanDisk>& disks);

// One folder name that every Windows volume takes as itself: no separator,
// drive colon, wildcard or other character a name may not hold, no control
// character, not "." or "..", no trailing dot or blank, no device name
// ("CON", "NUL", "COM1", "LPT9", also with an extension), at most 255
// characters.
bool IsSafeFolderName(const std::wstring& strName);
// Language text 1625 when it is a safe folder name, else "Zeltrix Portable".
std::wstring PortableFolderName();

}  // namespace uim
