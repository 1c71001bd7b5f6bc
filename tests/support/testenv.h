// Small helpers the unit tests share: a private temporary folder per test,
// and sparse image files made on the spot.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zxtest {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Creates (or replaces) a sparse file of the given length.
void MakeSparseFile(const std::filesystem::path& path, uint64_t nBytes);
// Writes bytes at a byte offset of an existing file.
void WriteAt(const std::filesystem::path& path, uint64_t nOffset, const void* pData, size_t nLen);
std::vector<uint8_t> ReadAt(const std::filesystem::path& path, uint64_t nOffset, size_t nLen);
// Inverts every bit of one byte: a damage that changes the byte whatever it held
// (writing a fixed value misses, now and then, a random GUID byte that already held it).
void InvertByte(const std::filesystem::path& path, uint64_t nOffset);
std::string ReadWholeFile(const std::filesystem::path& path);
// Copies an image with holes where its 1 MiB blocks are zero (over the
// target): a plain copy writes every byte of a mostly empty fixture, and
// under Wine and on a full build machine that was most of a test's time and
// disk. False when either file cannot be opened or the copy falls short.
bool CopySparse(const std::filesystem::path& from, const std::filesystem::path& to);

// The bytes of a sparse image that are not zero, in 1 MiB pieces: a test that
// runs the same image many times takes it once and restores it per run
// without copying its holes, and asks whether an image holds these bytes.
// Taking and comparing read only the parts of the files that hold data
// (on Linux the file system says where its holes are), so a large, mostly
// empty image costs what it holds.
class SparseSnapshot {
public:
    void Take(const std::filesystem::path& path);
    void Restore(const std::filesystem::path& path) const;
    bool SameAs(const std::filesystem::path& path) const;
    bool Empty() const { return m_nBytes == 0; }

private:
    uint64_t m_nBytes = 0;
    std::vector<std::pair<uint64_t, std::vector<char>>> m_pieces;
};

// A path as the program sees it: on Windows (under Wine) a Unix temp path
// becomes a Z: path; elsewhere unchanged.
std::wstring NativePath(const std::filesystem::path& path);

} // namespace zxtest

namespace zxtest {
// An image made by tests/fixtures/gen-*.sh before the test programs run
// (folder from ZX_FIXTURES). Empty path when the fixtures folder is unknown.
std::filesystem::path FixturePath(const std::string& name);
// The lines of a fixture list (fields split at '|', a line's CR dropped)
// that hold exactly nFields fields; other lines are passed over.
std::vector<std::vector<std::string>> FixtureRows(const std::string& name, size_t nFields);
} // namespace zxtest
