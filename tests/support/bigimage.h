// Tests on disks past 2 TiB. Wine's file layer here cannot give a sparse
// file that length, so such a test is skipped under Wine and fails anywhere
// else when the image cannot be made.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>

#ifdef _WIN32
#define ZX_BIG_IMAGE_UNMADE(why) GTEST_SKIP() << "Wine cannot make a sparse image over 2 TiB here: " << (why)
#else
#define ZX_BIG_IMAGE_UNMADE(why) FAIL() << (why)
#endif

// Runs the statement that makes the image; when it throws, skips or fails
// the test (returning from it) with the reason.
#define ZX_MAKE_BIG_IMAGE(statement)                     \
    do {                                                 \
        std::string strBigImageWhy_;                     \
        try {                                            \
            statement;                                   \
        } catch (const std::exception& e) {              \
            strBigImageWhy_ = e.what();                  \
            if (strBigImageWhy_.empty())                 \
                strBigImageWhy_ = "no reason given";     \
        }                                                \
        if (!strBigImageWhy_.empty()) {                  \
            ZX_BIG_IMAGE_UNMADE(strBigImageWhy_);        \
        }                                                \
    } while (0)
