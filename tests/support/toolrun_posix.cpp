#include "toolrun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cstdio>
#include <cstring>
#include <vector>

namespace zxtest {

ToolResult RunTool(const std::string& strCommand, bool bErrors)
{
    ToolResult r;
    const std::string strLine = bErrors ? "( " + strCommand + " ) 2>&1" : strCommand;
    FILE* p = popen(strLine.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
        r.strOut.append(buf, n);
    const int rc = pclose(p);
    r.nExit = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

std::string ShellQuote(const std::string& str)
{
    std::string strOut = "'";
    for (char c : str)
        strOut += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return strOut + "'";
}

ToolResult JudgeNtfs(const std::string& strVolume)
{
    const std::string q = ShellQuote(strVolume);
    return RunTool("ntfsresize -i -f " + q + " && ntfsfix -n " + q);
}

ToolResult RunToolOnSlice(const std::string& strTool, const std::string& strImage, uint64_t nStart, uint64_t nCount)
{
    const std::string strPart = strImage + ".part";
    ToolResult r{"the slice could not be copied out", -1};
    if (CopyBytes(strImage, nStart * 512, strPart, 0, nCount * 512, CopyTo::Fresh))
        r = RunTool(strTool + " " + ShellQuote(strPart));
    std::remove(strPart.c_str());
    return r;
}

std::string TrimLineEnds(std::string str)
{
    while (!str.empty() && (str.back() == '\n' || str.back() == '\r'))
        str.pop_back();
    return str;
}

bool CopyBytes(const std::string& strSrc, uint64_t nFrom, const std::string& strDst, uint64_t nTo,
               uint64_t nBytes, CopyTo to)
{
    const int fdIn = open(strSrc.c_str(), O_RDONLY | O_CLOEXEC);
    if (fdIn < 0)
        return false;
    const int nFlags = O_WRONLY | O_CREAT | O_CLOEXEC | (to == CopyTo::Fresh ? O_TRUNC : 0);
    const int fdOut = open(strDst.c_str(), nFlags, 0644);
    if (fdOut < 0) {
        close(fdIn);
        return false;
    }
    bool bOk = true;
    if (nBytes == 0) {
        struct stat st {};
        bOk = fstat(fdIn, &st) == 0 && static_cast<uint64_t>(st.st_size) >= nFrom;
        nBytes = bOk ? static_cast<uint64_t>(st.st_size) - nFrom : 0;
    }
    std::vector<char> buf(4u << 20);
    uint64_t nDone = 0;
    while (bOk && nDone < nBytes) {
        uint64_t nLeft = nBytes - nDone;
        if (to != CopyTo::Over) {
            // A hole of a sparse source reads as zeros, which need no
            // writing here: it is stepped over without reading it.
            const off_t nAt = static_cast<off_t>(nFrom + nDone);
            errno = 0;
            const off_t nData = lseek(fdIn, nAt, SEEK_DATA);
            const bool bNoMoreData = nData < 0 && errno == ENXIO;
            if (bNoMoreData || (nData >= 0 && static_cast<uint64_t>(nData) >= nFrom + nBytes)) {
                // Zeros to the range's end, unless the source ends before it.
                struct stat st {};
                bOk = fstat(fdIn, &st) == 0 && static_cast<uint64_t>(st.st_size) >= nFrom + nBytes;
                nDone = nBytes;
                break;
            }
            if (nData > nAt) {
                // (a failing lseek gives -1: the bytes are read then)
                nDone += static_cast<uint64_t>(nData - nAt);
                continue;
            }
            const off_t nHole = lseek(fdIn, nAt, SEEK_HOLE);
            if (nHole > nAt)
                nLeft = std::min<uint64_t>(nLeft, static_cast<uint64_t>(nHole - nAt));
        }
        const size_t nWant = static_cast<size_t>(std::min<uint64_t>(buf.size(), nLeft));
        const ssize_t nRead = pread(fdIn, buf.data(), nWant, static_cast<off_t>(nFrom + nDone));
        if (nRead <= 0) {
            bOk = false;
            break;
        }
        const size_t nGot = static_cast<size_t>(nRead);
        // The C library tells zeros (a chunk equal to itself a byte on):
        // the tests are built unoptimised, where a byte loop over 4 MiB was
        // half of a copy judge's time.
        const bool bZeros = to != CopyTo::Over && buf[0] == 0 && std::memcmp(buf.data(), buf.data() + 1, nGot - 1) == 0;
        if (!bZeros) {
            for (size_t nOut = 0; nOut < nGot;) {
                const ssize_t nWrote = pwrite(fdOut, buf.data() + nOut, nGot - nOut, static_cast<off_t>(nTo + nDone + nOut));
                if (nWrote <= 0) {
                    bOk = false;
                    break;
                }
                nOut += static_cast<size_t>(nWrote);
            }
        }
        nDone += nGot;
    }
    if (bOk && to != CopyTo::Over) {
        // Skipped zeros at the end still count: the file reaches the range's end.
        struct stat st {};
        const uint64_t nEnd = nTo + nBytes;
        bOk = fstat(fdOut, &st) == 0 && (static_cast<uint64_t>(st.st_size) >= nEnd || ftruncate(fdOut, static_cast<off_t>(nEnd)) == 0);
    }
    close(fdIn);
    return close(fdOut) == 0 && bOk;
}

std::vector<std::string> NtfsTreePaths(const std::string& strVolume, bool bForce)
{
    // ntfsls -R prints a folder's names one a line under a header "/a/b:".
    const std::string strOut =
        RunTool("LC_ALL=C.UTF-8 ntfsls -a -R " + std::string(bForce ? "-f " : "") + "-p / " + ShellQuote(strVolume),
                false)
            .strOut;
    std::vector<std::string> vecPaths;
    std::string strFolder = "/";
    size_t nAt = 0;
    while (nAt < strOut.size()) {
        size_t nEnd = strOut.find('\n', nAt);
        if (nEnd == std::string::npos)
            nEnd = strOut.size();
        const std::string strLine = strOut.substr(nAt, nEnd - nAt);
        nAt = nEnd + 1;
        if (strLine.empty() || strLine == "." || strLine == "..")
            continue;
        if (strLine[0] == '/' && strLine.back() == ':') {
            strFolder = strLine.substr(0, strLine.size() - 1);
            continue;
        }
        vecPaths.push_back((strFolder == "/" ? std::string() : strFolder) + "/" + strLine);
    }
    return vecPaths;
}

}  // namespace zxtest
