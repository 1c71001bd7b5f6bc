// Internals shared by the layer's own source files.
#pragma once

#include "afx/afxbase.h"

// Temporary wrappers of the GDI side (afxgdi.cpp) and of windows (afxwnd.cpp).
void AfxDeleteTempGdiMaps();
void AfxDeleteTempWndMap();

// One T per thread, made at the thread's first ask and destroyed when the
// thread ends, through a fiber-local slot of the system, whose callback gets
// the object itself. Not thread_local: at a thread's end this runtime may free
// the thread's thread_local storage before the destructors of the objects in
// it run, which then write into freed heap memory.
template <class T>
T& AfxPerThread()
{
    static const DWORD s_nSlot = ::FlsAlloc([](void* p) { delete static_cast<T*>(p); });
    if (s_nSlot == FLS_OUT_OF_INDEXES) {
        static thread_local T* t_p = nullptr;   // no slot left: kept to the end
        if (!t_p)
            t_p = new T;
        return *t_p;
    }
    T* p = static_cast<T*>(::FlsGetValue(s_nSlot));
    if (!p) {
        p = new T;
        ::FlsSetValue(s_nSlot, p);
    }
    return *p;
}
