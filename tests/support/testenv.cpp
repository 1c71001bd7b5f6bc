#include "testenv.h"

#include <atomic>
#include <cstdlib>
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
