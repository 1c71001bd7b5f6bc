#include "hiveexport.h"

#include <fstream>
#include <sstream>

#include "hivegen.h"
#include "toolrun.h"

namespace zxtest {

std::string RegHex(uint32_t nType, const std::vector<uint8_t>& bytes)
{
    std::ostringstream s;
    s << "hex(" << std::hex << nType << "):";
    static const char* const DIGITS = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); ++i)
        s << (i ? "," : "") << DIGITS[bytes[i] >> 4] << DIGITS[bytes[i] & 15];
    return s.str();
}

int MakeHiveFromReg(const std::filesystem::path& path, const std::string& strPrefix, const std::string& strReg)
{
    MakeEmptyHive(path);
    const auto reg = path.string() + ".reg";
    std::ofstream(reg) << "Windows Registry Editor Version 5.00\n\n" << strReg;
    const auto r = RunTool("hivexregedit --merge --prefix " + ShellQuote(strPrefix) + " " + ShellQuote(path.string()) +
                           " " + ShellQuote(reg));
    std::filesystem::remove(reg);
    return r.nExit;
}

std::string ExportHive(const std::filesystem::path& path, const std::string& strPrefix)
{
    return RunTool("hivexregedit --export --prefix " + ShellQuote(strPrefix) + " " + ShellQuote(path.string()) + " '\\'",
                   false)
        .strOut;
}

HiveExport ParseHiveExport(const std::string& strText, const std::string& strPrefix)
{
    HiveExport keys;
    std::istringstream in(strText);
    std::string strLine;
    std::string strKey;
    const std::string strHead = "[" + strPrefix + "\\";
    while (std::getline(in, strLine)) {
        // hivexregedit wraps long hex lists with a backslash at the line end.
        while (!strLine.empty() && strLine.back() == '\\') {
            std::string strMore;
            if (!std::getline(in, strMore))
                break;
            strLine.pop_back();
            const size_t nFirst = strMore.find_first_not_of(' ');
            strLine += nFirst == std::string::npos ? std::string() : strMore.substr(nFirst);
        }
        if (strLine.rfind(strHead, 0) == 0) {
            strKey = strLine.substr(strHead.size(), strLine.size() - strHead.size() - 1);
            keys[strKey];
            continue;
        }
        if (strLine.empty() || (strLine[0] != '"' && strLine[0] != '@'))
            continue;
        const size_t nEq = strLine[0] == '@' ? 0 : strLine.find("\"=");
        const std::string strName = strLine[0] == '@' ? "@" : strLine.substr(1, nEq - 1);
        const std::string strData = strLine.substr(strLine[0] == '@' ? 2 : nEq + 2);
        ExportedValue value;
        if (strData.rfind("dword:", 0) == 0) {
            value.strType = "dword";
            const uint32_t n = static_cast<uint32_t>(std::stoul(strData.substr(6), nullptr, 16));
            for (int i = 0; i < 4; ++i)
                value.bytes.push_back(static_cast<uint8_t>(n >> (8 * i)));
        } else if (strData[0] == '"') {
            value.strType = "sz";
            for (char c : strData.substr(1, strData.size() - 2))
                value.bytes.insert(value.bytes.end(), {static_cast<uint8_t>(c), 0});
        } else {
            const size_t nColon = strData.find(':');
            value.strType = strData.substr(0, nColon);
            std::istringstream hex(strData.substr(nColon + 1));
            std::string strByte;
            while (std::getline(hex, strByte, ','))
                value.bytes.push_back(static_cast<uint8_t>(std::stoul(strByte, nullptr, 16)));
        }
        keys[strKey][strName] = value;
    }
    return keys;
}

std::string HiveGet(const std::filesystem::path& path, const std::string& strKey, const std::string& strValue)
{
    return TrimLineEnds(
        RunTool("hivexget " + ShellQuote(path.string()) + " " + ShellQuote(strKey) + " " + ShellQuote(strValue)).strOut);
}

}  // namespace zxtest
