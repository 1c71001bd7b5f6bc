// The Administrators entry added to a key's access list, as SDDL text.
#include "baselib/regsddl.h"

#include <gtest/gtest.h>

using namespace NQBASE_STATIC;

namespace {

TEST(RegSddl, AdministratorsEntryInsertedOnlyWhereMissing)
{
    struct Row {
        const wchar_t* pszIn;
        const wchar_t* pszOut;
    };
    const Row rows[] = {
        // Already granted: by name, by SID, by mask, by generic all, lower case.
        {L"D:P(A;CI;KA;;;BA)(A;;KR;;;WD)", L"D:P(A;CI;KA;;;BA)(A;;KR;;;WD)"},
        {L"D:(A;;KA;;;S-1-5-32-544)", L"D:(A;;KA;;;S-1-5-32-544)"},
        {L"D:(A;;0xf003f;;;BA)", L"D:(A;;0xf003f;;;BA)"},
        {L"D:(A;;0x000f003f;;;BA)", L"D:(A;;0x000f003f;;;BA)"},
        {L"D:(A;OICI;GA;;;BA)", L"D:(A;OICI;GA;;;BA)"},
        {L"d:(a;ci;ka;;;ba)", L"d:(a;ci;ka;;;ba)"},
        // Inserted first among the entries.
        {L"D:P(A;CI;KR;;;BA)(A;CI;KA;;;SY)", L"D:P(A;CI;KA;;;BA)(A;CI;KR;;;BA)(A;CI;KA;;;SY)"},
        // A denial, an inherit-only entry, another account or too few rights do not count.
        {L"D:(D;;KA;;;BA)", L"D:(A;CI;KA;;;BA)(D;;KA;;;BA)"},
        {L"D:(A;CIIO;KA;;;BA)", L"D:(A;CI;KA;;;BA)(A;CIIO;KA;;;BA)"},
        {L"D:(A;;KA;;;BU)", L"D:(A;CI;KA;;;BA)(A;;KA;;;BU)"},
        {L"D:(A;;0x20019;;;BA)", L"D:(A;CI;KA;;;BA)(A;;0x20019;;;BA)"},
        // An empty list gets the entry appended.
        {L"D:P", L"D:P(A;CI;KA;;;BA)"},
        {L"", L"(A;CI;KA;;;BA)"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.pszOut, SddlWithAdministratorsAllAccess(row.pszIn)) << row.pszIn;
        EXPECT_TRUE(SddlGrantsAdministratorsAllAccess(row.pszOut)) << row.pszOut;
    }
}

}  // namespace
