// What the delete and wipe dialogs queue, decided apart from their windows:
// from the dialog, its target and the user's choices, the questions to ask,
// a refusal, and the ordered calls on the operation object with the pending
// record each accepted call pushes. RunWipePlan then queues the calls as one
// request: every record or none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uimodel/pendinglist.h"

class IDisk;
class IOperation;

namespace uim {

enum class WipeDialog {
    Delete,       // delete a partition or every partition, optionally wiping first
    Wipe,         // wipe a partition, an unallocated region or a disk
    PlainDelete,  // the plain delete dialog: quick, or filled with zeros
    OldWipeDisk,  // the older wipe dialog of a disk (or a partition when start > 0)
    OldWipeData,  // the older wipe dialog of a partition's data
};

// The wipe methods in radio order, with the code the operation object takes.
enum WipeMethod : int32_t { WipeZeros = 1, WipeRandom = 2, WipeDoD = 3, WipeGutmann = 4 };

struct WipeChoice {
    WipeDialog dialog = WipeDialog::Delete;
    int32_t nDisk = 0;
    int64_t nStart = 0;
    bool bWholeDisk = false;
    bool bUnallocated = false;  // the wipe dialog's region is unallocated space
    bool bWipe = false;         // delete dialogs: wipe (or fill) before deleting
    int nMethodRadio = 0;       // 0..3: zeros, random, DoD, Gutmann
    int nPassItem = 0;          // the pass list's selection, 0..6 ("1".."7")
    int nOldPasses = 1;         // the older dialogs' pass edit
    int32_t nWipePartFlag = 1;  // last argument of the region wipe
};

// What the dialog knows of the machine and the disk.
struct WipeFacts {
    bool bWinPE = false;
    // The target (the whole disk, or the partition) is the disk, boot
    // partition or system partition of the running Windows.
    bool bRunningWindows = false;
    bool bDiskHoldsBoot = false;  // a region of the disk carries the boot flag
    bool bLinuxClear = true;      // the target lies at or after the first Linux partition
};

enum class OpCall { ClearDiskEx, Delete, WipeSpaceEx, WipeEx };

struct WipeStep {
    OpCall call;
    int32_t nMethod = 0;
    int32_t nFlag = 0;      // erase flag, delete's fill flag, or the region wipe's last argument
    int32_t nPasses = 0;
    uint64_t nGA = 0;       // delete: its own usage event (1 plain, 0 after a wipe)
    int32_t nSubKind = 0;   // delete: 1 from the delete dialogs, 0 from the wipe dialog
    PendingOpRecord record; // pushed when the call is accepted
};

struct WipePlan {
    std::wstring strRefusal;              // a text key: nothing may be queued
    bool bRetry = false;                  // the refusal is of the user's input: the dialog stays open
    std::vector<std::wstring> vecQuestions;  // text keys, asked in order (Yes/No)
    std::vector<WipeStep> steps;
    int32_t nMethod = 0;
    int32_t nPasses = 0;
};

int32_t WipeMethodOf(int nMethodRadio);
int32_t WipePassesOf(int nMethodRadio, int nPassItem);

// Facts of a disk read from its layout (the machine's WinPE state aside).
WipeFacts ReadWipeFacts(IDisk* pDisk, const WipeChoice& choice, bool bWinPE);

WipePlan PlanWipe(const WipeChoice& choice, const WipeFacts& facts);

// Queues the plan's calls in order, pushing each accepted call's record.
// When a later call is refused, the calls already queued for this plan are
// undone on both lists, so the request is queued whole or not at all.
// Returns 1 when the whole plan was queued.
int RunWipePlan(IOperation& op, CPendingOpList& list, const WipePlan& plan);

}  // namespace uim
