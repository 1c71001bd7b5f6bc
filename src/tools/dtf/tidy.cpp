/*
 * Deletes a speed test's temporary file and then its folder, once the arguments have passed strict
 * checks. Tidy tests the form of the arguments and hands the paths to IsSpeedTestPair, which
 * judges them as text only, without looking at the disk. Then Tidy checks what is really there and
 * removes the file first, since a folder must be empty to be removed.
 */
#include "tidy.h"

#include <cwctype>
#include <system_error>

namespace dtf {

namespace {

const std::wstring kPrefix = L"Kavro Zeltrix Disk Speed Test-";

bool IsDecimal(const std::wstring& s)
{
    size_t i = (!s.empty() && s[0] == L'-') ? 1 : 0;
    // Refuses an empty text and a lone "-", and anything longer than 12 characters, sign included.
    if (i >= s.size() || s.size() > 12)
        return false;
    for (; i < s.size(); ++i)
        if (s[i] < L'0' || s[i] > L'9')
            return false;
    return true;
}

// The eight digits of a name "<prefix>XXXXXXXX<suffix>"; empty when it is not one.
std::wstring NumberOfName(const std::wstring& strName, const std::wstring& strSuffix)
{
    // The exact length is tested first, which keeps the compare and substr positions inside the
    // name.
    if (strName.size() != kPrefix.size() + 8 + strSuffix.size() || strName.compare(0, kPrefix.size(), kPrefix) != 0 ||
        strName.compare(kPrefix.size() + 8, strSuffix.size(), strSuffix) != 0)
        return std::wstring();
    const std::wstring strDigits = strName.substr(kPrefix.size(), 8);
    // Hex digits in upper case only: "0012ABCD" passes, "0012abcd" does not.
    for (wchar_t c : strDigits)
        if (!((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F')))
            return std::wstring();
    return strDigits;
}

bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::wstring x = a.lexically_normal().wstring(), y = b.lexically_normal().wstring();
#ifdef _WIN32
    // Drive letters and names compare without case, as the system does.
    for (auto& c : x)
        c = static_cast<wchar_t>(std::towlower(c));
    for (auto& c : y)
        c = static_cast<wchar_t>(std::towlower(c));
#endif
    return x == y;
}

} // namespace

bool IsSpeedTestPair(const std::filesystem::path& file, const std::filesystem::path& folder, bool bInRoot)
{
    if (!file.is_absolute() || !folder.is_absolute())
        return false;
    // Tested before SamePath, whose normalization would fold ".." away unseen.
    for (const auto& part : file)
        if (part == L"..")
            return false;
    for (const auto& part : folder)
        if (part == L"..")
            return false;
    const std::wstring strNumber = NumberOfName(folder.filename().wstring(), L"");
    // strNumber is not empty here, so the empty result of a badly named file cannot match it.
    if (strNumber.empty() || NumberOfName(file.filename().wstring(), L".tmp") != strNumber)
        return false;
    if (!SamePath(file.parent_path(), folder))
        return false;
    if (bInRoot) {
        const std::filesystem::path parent = folder.parent_path();
        // The folder must sit directly in a drive's root: the parent "E:\" passes, "E:\Temp" does
        // not.
        if (!parent.has_root_name() || !SamePath(parent, parent.root_path()))
            return false;
    }
    return true;
}

int Tidy(const std::vector<std::wstring>& args, bool bInRoot)
{
    if (args.size() != 4 || !IsDecimal(args[0]) || !IsDecimal(args[1]))
        return kRefused;
    const std::filesystem::path file(args[2]), folder(args[3]);
    if (!IsSpeedTestPair(file, folder, bInRoot))
        return kRefused;
    std::error_code ec;
    // symlink_status does not follow links, so a link in the folder's place is refused below.
    const auto folderStatus = std::filesystem::symlink_status(folder, ec);
    if (ec || folderStatus.type() == std::filesystem::file_type::not_found)
        return kDone;  // nothing is left of the test
    if (folderStatus.type() != std::filesystem::file_type::directory)
        return kRefused;
    const auto fileStatus = std::filesystem::symlink_status(file, ec);
    if (!ec && fileStatus.type() != std::filesystem::file_type::not_found) {
        if (fileStatus.type() != std::filesystem::file_type::regular)
            return kRefused;
        if (!std::filesystem::remove(file, ec) || ec)
            return kLeft;
    }
    // A folder someone has put other files into keeps them, and itself.
    if (!std::filesystem::remove(folder, ec) || ec)
        return kLeft;
    return kDone;
}

} // namespace dtf
