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

// Why strPath cannot take the console's output: it names a device, a disk or
// a volume, a folder or anything but a plain file, or the image of one of the
// disks. Empty when it may be used. Nothing is opened or changed.
std::wstring OutputFileProblem(const std::wstring& strPath);
