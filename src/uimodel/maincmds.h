// The main window's vocabulary: command ids, the operation messages that the
// side bar, the tools panel and the pages post instead of commands, and the
// caption menu's entries.
#pragma once

#include <string>
#include <vector>

namespace uim {

enum MainCmd : unsigned {
    CmdCopySelected = 2126,
    CmdRefreshViews = 15666,
    CmdTellLink = 27303,
    CmdReload = 32776,
    CmdHelp = 32777,
    CmdCheckUpdate = 32779,
    CmdUndo = 32781,
    CmdRedo = 32782,
    CmdApply = 32783,
    CmdDiscardAll = 32784,
    CmdDeleteAllPartitions = 32792,
    CmdPropertiesAlt = 32793,
    CmdCreatePartition = 32794,
    CmdDeletePartition = 32795,
    CmdMovePartition = 32796,
    CmdResizePartition = 32797,
    CmdChangeLabel = 32798,
    CmdFormatPartition = 32799,
    CmdCheckPartition = 32800,
    CmdReserved32801 = 32801,
    CmdProperties = 32803,
    CmdChangeLetter = 32804,
    CmdHidePartition = 32805,
    CmdSetActive = 32806,
    CmdUserManual = 32808,
    CmdWipePartition = 32810,
    CmdBadSectorTest = 32813,
    CmdConvertToNtfs = 32815,
    CmdExtendWizard = 32819,
    CmdWipeSelected = 32822,
    CmdWipePartitionAlt = 32825,
    CmdCopyPartition = 32827,
    CmdCopyDiskSelected = 32828,
    CmdPartitionCopyWizard = 32831,
    CmdDiskCopyWizard = 32833,
    CmdSplitPartition = 32849,
    CmdConvertPrimaryLogical = 32851,
    CmdMergePartitions = 32852,
    CmdReserved32855 = 32855,
    CmdOnlineTutorials = 32857,
    CmdAllocateFreeSpace = 32858,
    CmdChangeTypeId = 32861,
    CmdChangeSerial = 32862,
    CmdAlignPartition = 32866,
    CmdLaunchBackupA = 32869,
    CmdRebuildMbr = 32879,
    CmdLaunchBackupB = 32881,
    CmdReserved32887 = 32887,
    CmdReserved32888 = 32888,
    CmdMigrateOS = 32891,
    CmdAppCheckUpdate = 32894,
    CmdBackupRestorePartition = 32901,
    CmdConvertMbrGpt = 32902,
    CmdInitializeDisk = 32905,
    CmdPartitionRecovery = 32909,
    CmdReserved32910 = 32910,
    CmdLanguage = 32911,
    CmdWindowsToGo = 32923,
    CmdQuickPartition = 32926,
    CmdReserved32927 = 32927,
    CmdReserved32930 = 32930,
    CmdPrivacySettings = 32934,
    CmdOpenLink32936 = 32936,
    CmdFeedback = 32939,
    CmdAlignAll = 32946,
    CmdAppMover = 32949,
    CmdDefrag = 32983,
    CmdPropertiesDisk = 32986,
    CmdDiskSpeedTest = 32989,
    CmdRecoveryEnvBuilder = 33935,
    CmdTaskList = 33936,
    CmdTaskListAlt = 33937,
    CmdHideTaskList = 33938,
    CmdAppAbout = 57664,
    CmdAppExit = 57665,
    CmdLogoLink = 58008,
    CmdFeedbackAlt = 58009,
    CmdWebLink58011 = 58011,
    CmdWebLink58012 = 58012,
    CmdWebLink58013 = 58013,
    CmdMigrateOSAlt = 58014,
    CmdWipeSelectedAlt = 58015,
    CmdAllocateFreeSpaceAlt = 58016,
    CmdWebLink58017 = 58017,
    CmdAllTools = 58018,
    CmdWebLink58019 = 58019,
    CmdConvertMbrGptAlt = 58020,
    CmdDiskCopyWizardAlt = 58021,
    CmdWindows11Check = 58022,
    CmdQuickPartitionAlt = 60440,
    CmdSwitchStyle = 61811,
};

// Private messages of the frame.
constexpr unsigned kMsgRelayout = 32155;
constexpr unsigned kMsgSelectInViews = 0xC43;
constexpr unsigned kMsgConvertMbrGptForWin11 = 32145;
// The app mover's source page: select {disk number, partition index} and
// open its resize dialog.
constexpr unsigned kMsgAppMoverNotify = 9455;

// The command a posted operation message runs; 0 for one that runs no
// command (it has a handler of its own, or no effect).
unsigned CommandForPostedMessage(unsigned nMsg);
// Every posted operation message of the frame's table.
const std::vector<unsigned>& PostedOperationMessages();
// Every command the frame's table names.
const std::vector<unsigned>& FrameCommands();
// A tool-bar button id reaches the frame as its low 16 bits.
constexpr unsigned ToolbarCommand(unsigned nButtonId) { return nButtonId & 0xFFFF; }
// The commands whose dialogs or programs are not in this build yet.
bool IsCommandPending(unsigned nCmd);

// The commands (and the one posted message, 32137) that open a web page:
// the address is a language text, for two of them replaceable by a web
// address in zxcfg.ini; some report the click as a Settings event.
struct WebLinkCommand {
    unsigned nCmd;
    const wchar_t* pszLangKey;    // the address
    const wchar_t* pszIniKey;     // zxcfg.ini [ZX] key that may replace it, or null
    const char* pszUsageItem;     // the Settings event's item, or null for none
};
constexpr unsigned kMsgOpenLink0305 = 32137;
// Null for any other command.
const WebLinkCommand* FindWebLinkCommand(unsigned nCmd);

struct CaptionMenuEntry {
    const wchar_t* pszKey;
    unsigned nIcon;
    unsigned nCmd;
};
// The caption menu's entries; bChannel: a distribution channel is set
// (no update check offered).
std::vector<CaptionMenuEntry> CaptionMenuEntries(bool bWinPE, bool bChannel);

} // namespace uim
