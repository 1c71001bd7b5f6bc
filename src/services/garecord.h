// One usage-analytics hit and the offline queue's text form of it. A queue
// line is "<GA>" and the ten tagged fields (Type, MustSend, SetTid, Tid,
// SetCid, Cid, Category, Action, Label, Value) and "</GA>" CR LF; "&", "<",
// ">", CR and LF inside a text are written as "&amp;", "&lt;", "&gt;",
// "&#13;" and "&#10;", so no text can end its tag or its line early.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GARecord {
    static constexpr size_t kIdChars = 255;
    static constexpr size_t kCategoryChars = 149;
    static constexpr size_t kTextChars = 499;
    static constexpr size_t kValueChars = 63;

    int32_t nType = 0;  // 3: an event, the only hit the program builds
    bool bMustSend = false;
    bool bSetTid = false;
    std::string strTid;
    bool bSetCid = false;
    std::string strCid;
    std::string strCategory;
    std::string strAction;
    std::string strLabel;
    std::string strValue;

    // Cuts every text to its field's width.
    void Cut();
    bool operator==(const GARecord& other) const = default;
};

// The queue line of a record, CR LF included.
std::string FormatQueueLine(const GARecord& record);
// The records of a queue text in order; a record whose tags are missing or
// out of order is skipped, the ones around it are kept. At most nMaxBytes
// of the text are read.
std::vector<GARecord> ParseQueueText(const std::string& strText, size_t nMaxBytes = 41943040);
