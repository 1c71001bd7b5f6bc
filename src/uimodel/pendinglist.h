// The user interface's own copy of every request it queued: the done list
// (queue order) and the redo list (the most recently undone last). Undo and
// redo move records between the two; a new request ends any chain of redo.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// A plain copy of one request: the header every type has, then the bytes
// of its type's payload, laid out by the dialog that queued it.
struct PendingOpRecord {
    int32_t nType = 0;
    int32_t nDisk = 0;
    int64_t nStart = 0;
    std::array<uint8_t, 16384> payload{};
};

class CPendingOpList {
public:
    void Push(const PendingOpRecord& rec);
    void Undo();
    void Redo();
    void RemoveLast();
    void Clear();
    const PendingOpRecord* GetLast() const;
    const PendingOpRecord* GetLastRedo() const;
    size_t DoneCount() const { return m_done.size(); }
    size_t RedoCount() const { return m_redo.size(); }
    bool IsDoneEmpty() const { return m_done.empty(); }
    bool IsRedoEmpty() const { return m_redo.empty(); }

private:
    std::vector<std::unique_ptr<PendingOpRecord>> m_done;
    std::vector<std::unique_ptr<PendingOpRecord>> m_redo;
};
