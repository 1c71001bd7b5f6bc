#include "uimodel/pendinglist.h"

void CPendingOpList::Push(const PendingOpRecord& rec)
{
    m_done.push_back(std::make_unique<PendingOpRecord>(rec));
    m_redo.clear();
}

void CPendingOpList::Undo()
{
    if (m_done.empty())
        return;
    m_redo.push_back(std::move(m_done.back()));
    m_done.pop_back();
}

void CPendingOpList::Redo()
{
    if (m_redo.empty())
        return;
    m_done.push_back(std::move(m_redo.back()));
    m_redo.pop_back();
}

void CPendingOpList::RemoveLast()
{
    if (!m_done.empty())
        m_done.pop_back();
    m_redo.clear();
}

void CPendingOpList::Clear()
{
    m_done.clear();
    m_redo.clear();
}

const PendingOpRecord* CPendingOpList::GetLast() const { return m_done.empty() ? nullptr : m_done.back().get(); }

const PendingOpRecord* CPendingOpList::GetLastRedo() const { return m_redo.empty() ? nullptr : m_redo.back().get(); }
