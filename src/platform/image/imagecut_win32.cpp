// The windows build has no cut harness: nothing is counted.
#include "platform/image/imagestate.h"

bool ImageCutHarnessOn()
{
    return false;
}

void ImageCutPoint(const char*, const std::wstring&, int64_t, uint64_t) {}

void ImageCutFlushPoint(const char*, const std::wstring&) {}
