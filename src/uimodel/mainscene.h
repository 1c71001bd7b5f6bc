// The facts of the engine's current layout and queue, taken as plain values
// for the main window's rules.
#pragma once

#include "uimodel/mainrules.h"

class IDiskMgr;
class IDisk;
class IPart;
class IOperation;

namespace uim {

DiskFacts DiskFactsOf(IDisk* pDisk);
RegionFacts RegionFactsOf(IPart* pPart);
// The disks of pSnapshot (may be null) and the records of pOperation (may be
// null); the place the program runs in is the caller's to set.
MainScene SceneOf(IDiskMgr* pSnapshot, IOperation* pOperation);

} // namespace uim
