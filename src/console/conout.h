// Console mode's output: every text the console road prints goes through
// here, to the standard output (or the /out file reopened on it). Tests catch
// the texts instead.
#pragma once

#include <string>

void ConPrint(const std::wstring& strText);

// A test's catcher of every printed text; null restores the standard output.
typedef void (*ConSink)(const std::wstring& strText, void* pContext);
void ConSetSink(ConSink pfnSink, void* pContext);

// Reopens the standard output on a file (created or emptied). 0 on failure,
// when the output stays where it was.
int ConRedirectToFile(const std::wstring& strPath);
