#include "testenv.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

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
    { std::ofstream f(path, std::ios::binary | std::ios::trunc); }
    fs::resize_file(path, nBytes);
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
constexpr size_t kSnapshotPiece = 1 << 20;
bool SnapshotAllZero(const std::vector<char>& buf, size_t n)
{
    // Compared with itself one byte on: the C library's loop, which a
    // debug build with sanitizers does not slow down as it does an
    // iterator's (a snapshot of a 1 GiB image reads every byte).
    return n == 0 || (buf[0] == 0 && std::memcmp(buf.data(), buf.data() + 1, n - 1) == 0);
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
    fs::remove(to, ec);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    std::vector<char> block(kSnapshotPiece);
    uint64_t nAt = 0;
    while (nAt < nBytes) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto n = static_cast<size_t>(in.gcount());
        if (n == 0)
            return false;
        if (!SnapshotAllZero(block, n)) {
            out.seekp(static_cast<std::streamoff>(nAt));
            out.write(block.data(), static_cast<std::streamsize>(n));
        }
        nAt += n;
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
    for (uint64_t nAt = 0; in; nAt += buf.size()) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const size_t n = static_cast<size_t>(in.gcount());
        if (!SnapshotAllZero(buf, n))
            m_pieces.emplace_back(nAt, std::vector<char>(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n)));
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
    auto piece = m_pieces.begin();
    for (uint64_t nAt = 0; nAt < m_nBytes; nAt += buf.size()) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const size_t n = static_cast<size_t>(in.gcount());
        if (n == 0)
            return false;
        if (piece != m_pieces.end() && piece->first == nAt) {
            if (piece->second.size() != n || !std::equal(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n),
                                                         piece->second.begin()))
                return false;
            ++piece;
        } else if (!SnapshotAllZero(buf, n)) {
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
