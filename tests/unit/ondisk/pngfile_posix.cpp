// Pictures saved as PNG, decoded by the host's own zlib (through python3),
// which checks every chunk's CRC, the stored blocks' lengths and the
// Adler-32 that ends the stream, and named by file(1).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ondisk/pngfile.h"
#include "testenv.h"
#include "toolrun.h"
#include "toolskip.h"

namespace fs = std::filesystem;

namespace {

// Reads a PNG, checks every chunk's CRC, inflates the image data and writes
// the rows without their filter bytes; prints width, height and chunk names.
const char* const kDecoder = R"(import struct, sys, zlib
d = open(sys.argv[1], 'rb').read()
assert d[:8] == b'\x89PNG\r\n\x1a\n', 'signature'
at, idat, names = 8, b'', []
while at < len(d):
    n, = struct.unpack('>I', d[at:at + 4]); t = d[at + 4:at + 8]; body = d[at + 8:at + 8 + n]
    crc, = struct.unpack('>I', d[at + 8 + n:at + 12 + n])
    assert zlib.crc32(t + body) & 0xffffffff == crc, 'crc of ' + t.decode()
    names.append(t.decode())
    if t == b'IHDR': w, h, depth, kind, comp, filt, lace = struct.unpack('>IIBBBBB', body)
    if t == b'IDAT': idat += body
    at += 12 + n
assert at == len(d), 'trailing bytes'
raw = zlib.decompress(idat)
row = w * 3 + 1
assert len(raw) == row * h, 'size'
assert all(raw[y * row] == 0 for y in range(h)), 'filter'
open(sys.argv[2], 'wb').write(b''.join(raw[y * row + 1:(y + 1) * row] for y in range(h)))
print(w, h, depth, kind, lace, ','.join(names))
)";

std::vector<uint32_t> Pattern(int w, int h)
{
    std::vector<uint32_t> px(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                0xFF000000u | static_cast<uint32_t>((x * 7) & 0xFF) << 16 | static_cast<uint32_t>((y * 13) & 0xFF) << 8 |
                static_cast<uint32_t>((x + y) & 0xFF);
    return px;
}

} // namespace

TEST(PngFile, HostDecodesWhatWeWrite)
{
    if (zxtest::RunTool("python3 -c 'import zlib'").nExit != 0)
        ZX_SKIP_WITHOUT_TOOL() << "python3 with zlib";
    zxtest::TempDir dir;
    const fs::path script = dir / "decode.py";
    std::ofstream(script) << kDecoder;
    struct Case {
        int w, h;
        const char* why;
    };
    // One pixel; a row of an odd width; data just over one stored block
    // (65,535 bytes) and one of the size a dialog's picture has.
    const Case cases[] = {{1, 1, "one pixel"},
                          {37, 5, "odd width"},
                          {218, 101, "two stored blocks"},
                          {802, 523, "a window's picture"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<uint32_t> px = Pattern(c.w, c.h);
        const std::vector<uint8_t> png = EncodePngRgb(c.w, c.h, px);
        ASSERT_FALSE(png.empty());
        const fs::path file = dir / "p.png", rgb = dir / "p.rgb";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                    static_cast<std::streamsize>(png.size()));
        const zxtest::ToolResult r =
            zxtest::RunTool("python3 " + zxtest::ShellQuote(script.string()) + " " +
                            zxtest::ShellQuote(file.string()) + " " + zxtest::ShellQuote(rgb.string()));
        ASSERT_EQ(r.nExit, 0) << r.strOut;
        EXPECT_EQ(zxtest::TrimLineEnds(r.strOut),
                  std::to_string(c.w) + " " + std::to_string(c.h) + " 8 2 0 IHDR,IDAT,IEND");
        std::ifstream in(rgb, std::ios::binary);
        const std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(got.size(), px.size() * 3);
        size_t nWrong = 0;
        for (size_t i = 0; i < px.size(); ++i)
            nWrong += got[i * 3] != static_cast<uint8_t>(px[i] >> 16) ||
                      got[i * 3 + 1] != static_cast<uint8_t>(px[i] >> 8) || got[i * 3 + 2] != static_cast<uint8_t>(px[i]);
        EXPECT_EQ(nWrong, 0u);
    }
    // file(1) names it as a PNG of its size.
    const zxtest::ToolResult f = zxtest::RunTool("file -b " + zxtest::ShellQuote((dir / "p.png").string()));
    if (f.nExit == 0) {
        EXPECT_NE(f.strOut.find("PNG image data, 802 x 523, 8-bit/color RGB"), std::string::npos) << f.strOut;
    }
}

TEST(PngFile, KnownChecksumsAndRefusals)
{
    // The check values both formats publish for "123456789".
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(PngCrc32(digits, 9), 0xCBF43926u);
    EXPECT_EQ(ZlibAdler32(digits, 9), 0x091E01DEu);
    // Adler-32 of a long run of 0xFF, where the sums wrap many times.
    const std::vector<uint8_t> ff(100000, 0xFF);
    uint64_t a = 1, b = 0;
    for (uint8_t v : ff) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(ZlibAdler32(ff.data(), ff.size()), static_cast<uint32_t>(b << 16 | a));
    EXPECT_TRUE(EncodePngRgb(0, 5, {}).empty());
    EXPECT_TRUE(EncodePngRgb(3, 3, std::vector<uint32_t>(8)).empty());
}
