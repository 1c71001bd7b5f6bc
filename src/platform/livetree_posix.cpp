#include "platform/livetree.h"

// The linux build is always in image mode: there is no live registry.
LONG PlatSystemSaveTree(const std::wstring&, const std::wstring&)
{
    return static_cast<LONG>(ERROR_NOT_SUPPORTED);
}
