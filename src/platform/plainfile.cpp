#include "platform/plainfile.h"

#include <filesystem>
#include <system_error>

#include "platform/textconv.h"

FILE* PlatFileOpen(const std::wstring& strPath, const char* pszMode)
{
#ifdef _WIN32
    std::wstring mode(pszMode, pszMode + std::char_traits<char>::length(pszMode));
    return _wfopen(strPath.c_str(), mode.c_str());
#else
    return std::fopen(PlatWideToNarrow(strPath).c_str(), pszMode);
#endif
}

int PlatPathExists(const std::wstring& strPath)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(strPath), ec) ? 1 : 0;
}

int PlatCreateFolder(const std::wstring& strPath)
{
    std::error_code ec;
    std::filesystem::path p(strPath);
    std::filesystem::create_directory(p, ec);
    return std::filesystem::is_directory(p, ec) ? 1 : 0;
}

int PlatCopyFile(const std::wstring& strFrom, const std::wstring& strTo, bool bFailIfExists)
{
    std::error_code ec;
    const auto options = bFailIfExists ? std::filesystem::copy_options::none
                                       : std::filesystem::copy_options::overwrite_existing;
    return std::filesystem::copy_file(std::filesystem::path(strFrom), std::filesystem::path(strTo), options, ec) ? 1 : 0;
}

int PlatDeleteFile(const std::wstring& strPath)
{
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(strPath), ec);
    return std::filesystem::exists(std::filesystem::path(strPath), ec) ? 0 : 1;
}
