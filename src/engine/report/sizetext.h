// Byte counts as the log and the status texts show them: the value in the
// unit with two decimals.
#pragma once

#include <cstdint>
#include <string>

// A byte count as the summaries show it: two decimals and GB, MB or KB
// ("1.50GB", ".50KB", "0KB"; a terabyte reads "1024.00GB").
std::string SummarySizeText(int64_t nBytes);

// A byte count as a short size text with two decimals ("1.50GB", ".50KB",
// "1.00TB") into pszText, which holds at least 64 characters.
void SizeToText(wchar_t* pszText, int64_t nBytes);
