// The FAT harness runs on a disk in memory and has no host files: a move
// journal can never be opened, so the journaled road stays unreachable and
// links against these refusals instead of the host's file layer.

#include "platform/device.h"
#include "platform/plainfile.h"

HANDLE PlatCreateFile(const wchar_t*, DWORD, DWORD, DWORD, DWORD) { return INVALID_HANDLE_VALUE; }
BOOL PlatSetFilePointerEx(HANDLE, LONGLONG, LONGLONG*, DWORD) { return FALSE; }
BOOL PlatReadFile(HANDLE, void*, DWORD, DWORD*) { return FALSE; }
BOOL PlatWriteFile(HANDLE, const void*, DWORD, DWORD*) { return FALSE; }
BOOL PlatFlushFileBuffers(HANDLE) { return FALSE; }
BOOL PlatCloseHandle(HANDLE) { return FALSE; }
int PlatPathExists(const std::wstring&) { return 0; }
int PlatDeleteFile(const std::wstring&) { return 0; }
int PlatRenameOver(const std::wstring&, const std::wstring&) { return 0; }
