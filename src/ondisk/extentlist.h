// A sorted list of extents kept as a circular doubly linked list with a
// sentinel head. The NTFS cluster manager keeps cluster extents in it, the
// MFT record bitmap record runs, and the FAT engine its cluster extents.
#pragma once

#include <cstdint>

// A run of used clusters: first cluster and count.
struct ClusterExtent {
    int64_t nStart;
    uint32_t nCount;
};

// A run of records in use: first record number and count.
struct RecordRun {
    int64_t nFirst;
    int64_t nCount;
};

template <class T>
struct ExtentNodeT {
    ExtentNodeT* pNext;
    ExtentNodeT* pPrev;
    T data;
};

template <class T>
struct ExtentListT {
    ExtentNodeT<T>* pHead = nullptr;   // sentinel; next is the first node, prev the last
    uint64_t nSize = 0;
};

using ExtentNode = ExtentNodeT<ClusterExtent>;
using ExtentList = ExtentListT<ClusterExtent>;
using RecordRunList = ExtentListT<RecordRun>;

// A sentinel whose links point to itself.
template <class T>
ExtentNodeT<T>* NewExtentListHead()
{
    auto* p = new ExtentNodeT<T>{nullptr, nullptr, T{}};
    p->pNext = p;
    p->pPrev = p;
    return p;
}

template <class T>
ExtentNodeT<T>* NewExtentNode(ExtentNodeT<T>* pNext, ExtentNodeT<T>* pPrev, const T& data)
{
    return new ExtentNodeT<T>{pNext, pPrev, data};
}

// Inserts a copy of data before node pAt (the head inserts at the end).
template <class T>
ExtentNodeT<T>* InsertExtentBefore(ExtentListT<T>& list, ExtentNodeT<T>* pAt, const T& data)
{
    ExtentNodeT<T>* p = NewExtentNode(pAt, pAt->pPrev, data);
    pAt->pPrev->pNext = p;
    pAt->pPrev = p;
    ++list.nSize;
    return p;
}

template <class T>
void AppendExtent(ExtentListT<T>& list, const T& data)
{
    InsertExtentBefore(list, list.pHead, data);
}

// Unlinks and frees a node; returns the node that followed it.
template <class T>
ExtentNodeT<T>* RemoveExtent(ExtentListT<T>& list, ExtentNodeT<T>* p)
{
    ExtentNodeT<T>* pNext = p->pNext;
    p->pPrev->pNext = p->pNext;
    p->pNext->pPrev = p->pPrev;
    delete p;
    --list.nSize;
    return pNext;
}

// Frees every node but keeps the sentinel.
template <class T>
void EmptyExtentList(ExtentListT<T>& list)
{
    if (!list.pHead)
        return;
    while (list.pHead->pNext != list.pHead)
        RemoveExtent(list, list.pHead->pNext);
}

// Frees every node and the sentinel; the list is left with a null head.
template <class T>
void FreeExtentList(ExtentListT<T>& list)
{
    EmptyExtentList(list);
    delete list.pHead;
    list.pHead = nullptr;
    list.nSize = 0;
}
