#include "testenv.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace zxtest {

TempDir::TempDir()
{
    static std::atomic<unsigned> s_nNext{0};
    std::random_device rd;
    for (int i = 0; i < 100; ++i) {
        fs::path p = fs::temp_directory_path() /
                     ("zxtest-" + std::to_string(rd()) + "-" + std::to_string(s_nNext++));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            m_path = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

void MakeSparseFile(const fs::path& path, uint64_t nBytes)
{
#ifdef _WIN32
    // Not fs::resize_file: the C runtime's truncate underneath it refuses to
    // grow a file past the volume's free space ("File too large"), so a large
    // sparse image failed on a fuller build machine although it takes no room.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot create " + path.string());
    DWORD nDone = 0;
    ::DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &nDone, nullptr);  // best effort
    LARGE_INTEGER li;
    li.QuadPart = static_cast<LONGLONG>(nBytes);
    const bool bOk = ::SetFilePointerEx(h, li, nullptr, FILE_BEGIN) && ::SetEndOfFile(h);
    const DWORD dwErr = ::GetLastError();
    ::CloseHandle(h);
    if (!bOk)
        throw std::runtime_error("cannot size " + path.string() + " to " + std::to_string(nBytes) + " bytes (error " +
                                 std::to_string(dwErr) + ")");
#else
    { std::ofstream f(path, std::ios::binary | std::ios::trunc); }
    fs::resize_file(path, nBytes);
#endif
}

void WriteAt(const fs::path& path, uint64_t nOffset, const void* pData, size_t nLen)
{
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!f)
        throw std::runtime_error("cannot open " + path.string());
    f.seekp(static_cast<std::streamoff>(nOffset));
    f.write(static_cast<const char*>(pData), static_cast<std::streamsize>(nLen));
}

namespace {
constexpr uint64_t kSnapshotPiece = 1 << 20;
bool SnapshotAllZero(const std::vector<char>& buf, size_t n)
{
    // Compared with itself one byte on: the C library's loop, which a
    // debug build with sanitizers does not slow down as it does an
    // iterator's.
    return n == 0 || (buf[0] == 0 && std::memcmp(buf.data(), buf.data() + 1, n - 1) == 0);
}

// The pieces of a file that may hold anything but zeros, as [first, end)
// offsets on piece bounds, in order and apart. On Linux the file system's
// own map of the file (its holes read as zeros and are skipped): a 1 GiB
// image that holds a few MiB is read as a few MiB. Elsewhere, or where the
// map cannot be asked, the whole file.
std::vector<std::pair<uint64_t, uint64_t>> DataPieces(const fs::path& path, uint64_t nBytes)
{
    std::vector<std::pair<uint64_t, uint64_t>> vec;
    const auto add = [&](uint64_t nFirst, uint64_t nEnd) {
        nFirst = nFirst / kSnapshotPiece * kSnapshotPiece;
        nEnd = std::min(nBytes, (nEnd + kSnapshotPiece - 1) / kSnapshotPiece * kSnapshotPiece);
        if (nFirst >= nEnd)
            return;
        if (!vec.empty() && nFirst <= vec.back().second)
            vec.back().second = std::max(vec.back().second, nEnd);
        else
            vec.emplace_back(nFirst, nEnd);
    };
#ifndef _WIN32
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        bool bMapped = true;
        for (off_t nAt = 0; static_cast<uint64_t>(nAt) < nBytes;) {
            const off_t nData = ::lseek(fd, nAt, SEEK_DATA);
            if (nData < 0) {
                // ENXIO: no data past nAt; anything else: no map to ask.
                bMapped = errno == ENXIO;
                break;
            }
            off_t nHole = ::lseek(fd, nData, SEEK_HOLE);
            if (nHole < 0) {
                bMapped = false;
                break;
            }
            add(static_cast<uint64_t>(nData), static_cast<uint64_t>(nHole));
            nAt = nHole;
        }
        ::close(fd);
        if (bMapped)
            return vec;
        vec.clear();
    }
#else
    (void)path;
#endif
    add(0, nBytes);
    return vec;
}

// Reads up to one piece at nAt; the bytes read.
size_t ReadPiece(std::ifstream& in, uint64_t nAt, std::vector<char>& buf)
{
    in.clear();
    in.seekg(static_cast<std::streamoff>(nAt));
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    return static_cast<size_t>(in.gcount());
}
} // namespace

bool CopySparse(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    const uint64_t nBytes = fs::file_size(from, ec);
    if (ec)
        return false;
    std::ifstream in(from, std::ios::binary);
    if (!in)
        return false;
    // Truncated in place, as a plain copy over it would: whoever holds the
    // target open sees the new bytes.
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    std::vector<char> block(kSnapshotPiece);
    for (const auto& [nFirst, nEnd] : DataPieces(from, nBytes)) {
        for (uint64_t nAt = nFirst; nAt < nEnd;) {
            const size_t n = ReadPiece(in, nAt, block);
            if (n == 0)
                return false;
            if (!SnapshotAllZero(block, n)) {
                out.seekp(static_cast<std::streamoff>(nAt));
                out.write(block.data(), static_cast<std::streamsize>(n));
            }
            nAt += n;
        }
    }
    out.close();
    if (!out)
        return false;
    fs::resize_file(to, nBytes, ec);
    return !ec;
}

void SparseSnapshot::Take(const fs::path& path)
{
    m_nBytes = fs::file_size(path);
    m_pieces.clear();
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buf(kSnapshotPiece);
    for (const auto& [nFirst, nEnd] : DataPieces(path, m_nBytes)) {
        for (uint64_t nAt = nFirst; nAt < nEnd; nAt += kSnapshotPiece) {
            const size_t n = ReadPiece(in, nAt, buf);
            if (!SnapshotAllZero(buf, n))
                m_pieces.emplace_back(nAt, std::vector<char>(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n)));
        }
    }
}

void SparseSnapshot::Restore(const fs::path& path) const
{
    MakeSparseFile(path, m_nBytes);
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    for (const auto& [nAt, data] : m_pieces) {
        out.seekp(static_cast<std::streamoff>(nAt));
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
}

bool SparseSnapshot::SameAs(const fs::path& path) const
{
    std::error_code ec;
    if (fs::file_size(path, ec) != m_nBytes || ec)
        return false;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buf(kSnapshotPiece);
    // Every piece the snapshot holds reads back as it was; every other piece
    // the file may hold data in reads as zeros; the rest are holes.
    for (const auto& [nAt, data] : m_pieces) {
        const size_t n = ReadPiece(in, nAt, buf);
        if (n != data.size() || std::memcmp(buf.data(), data.data(), n) != 0)
            return false;
    }
    auto piece = m_pieces.begin();
    for (const auto& [nFirst, nEnd] : DataPieces(path, m_nBytes)) {
        for (uint64_t nAt = nFirst; nAt < nEnd; nAt += kSnapshotPiece) {
            while (piece != m_pieces.end() && piece->first < nAt)
                ++piece;
            if (piece != m_pieces.end() && piece->first == nAt)
                continue;
            const size_t n = ReadPiece(in, nAt, buf);
            if (n != std::min<uint64_t>(kSnapshotPiece, m_nBytes - nAt) || !SnapshotAllZero(buf, n))
                return false;
        }
    }
    return true;
}

std::vector<uint8_t> ReadAt(const fs::path& path, uint64_t nOffset, size_t nLen)
{
    std::vector<uint8_t> buf(nLen);
    std::ifstream f(path, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(nOffset));
    f.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(nLen));
    buf.resize(static_cast<size_t>(f.gcount()));
    return buf;
}

void InvertByte(const fs::path& path, uint64_t nOffset)
{
    uint8_t b = static_cast<uint8_t>(~ReadAt(path, nOffset, 1).at(0));
    WriteAt(path, nOffset, &b, 1);
}

std::string ReadWholeFile(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::wstring NativePath(const fs::path& path)
{
    return path.wstring();
}

} // namespace zxtest

namespace zxtest {
fs::path FixturePath(const std::string& name)
{
    const char* dir = std::getenv("ZX_FIXTURES");
    if (!dir || !*dir)
        return {};
    return fs::path(dir) / name;
}

std::vector<std::vector<std::string>> FixtureRows(const std::string& name, size_t nFields)
{
    std::vector<std::vector<std::string>> rows;
    std::ifstream f(FixturePath(name));
    std::string strLine;
    while (std::getline(f, strLine)) {
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        std::vector<std::string> v;
        std::stringstream ss(strLine);
        std::string strField;
        while (std::getline(ss, strField, '|'))
            v.push_back(strField);
        if (v.size() == nFields)
            rows.push_back(std::move(v));
    }
    return rows;
}
} // namespace zxtest
