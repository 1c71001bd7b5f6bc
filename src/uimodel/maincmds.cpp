#include "uimodel/maincmds.h"

#include <utility>

namespace uim {

namespace {

// message -> command; 0 where the message has a handler of its own or none.
const std::vector<std::pair<unsigned, unsigned>>& PostedTable()
{
    static const std::vector<std::pair<unsigned, unsigned>> t = {
        {31104, CmdChangeLetter},        {31105, CmdHidePartition},      {31106, CmdSetActive},
        {31108, CmdConvertToNtfs},       {32110, CmdExtendWizard},       {32111, CmdDiskCopyWizard},
        {32112, CmdPartitionCopyWizard}, {32113, CmdResizePartition},    {32114, CmdCopyPartition},
        {32115, CmdCreatePartition},     {32116, CmdDeletePartition},    {32117, CmdFormatPartition},
        {32118, CmdCheckPartition},      {32119, CmdWipePartitionAlt},   {32120, CmdCopyDiskSelected},
        {32121, CmdDeleteAllPartitions}, {32122, CmdWipeSelectedAlt},    {32123, CmdCheckPartition},
        {32124, CmdMergePartitions},     {32125, CmdSplitPartition},     {32126, CmdChangeLabel},
        {32127, CmdChangeLetter},        {32128, CmdConvertToNtfs},      {32129, CmdConvertPrimaryLogical},
        {32130, CmdWipePartition},       {32131, CmdSetActive},          {32132, CmdHidePartition},
        {32133, CmdProperties},          {32134, CmdAllocateFreeSpaceAlt}, {32135, CmdMovePartition},
        {32136, 0},                      {32137, 0},                     {32138, CmdPartitionRecovery},
        {32139, CmdMigrateOSAlt},        {32140, CmdAlignPartition},     {32141, CmdChangeSerial},
        {32142, CmdChangeTypeId},        {32143, CmdInitializeDisk},     {32144, CmdRebuildMbr},
        {32145, CmdConvertMbrGpt},       {32146, 0},                     {32147, 0},
        {32148, 0},                      {32149, CmdWindowsToGo},        {32150, 0},
        {32151, CmdQuickPartition},      {32152, CmdRecoveryEnvBuilder}, {32153, 0},
        {32154, 0},                      {32156, CmdLaunchBackupB},      {32157, CmdLaunchBackupA},
        {32158, CmdAllTools},            {32159, CmdAlignAll},           {32160, 0},
        {32161, CmdAppMover},            {32162, CmdAppMover},           {32163, 0},
        {32164, 0},                      {32165, 0},                     {32983, CmdDefrag},
        {32986, CmdPropertiesDisk},      {32989, CmdDiskSpeedTest},
    };
    return t;
}

} // namespace

unsigned CommandForPostedMessage(unsigned nMsg)
{
    for (const auto& [m, c] : PostedTable())
        if (m == nMsg)
            return c;
    return 0;
}

const std::vector<unsigned>& PostedOperationMessages()
{
    static const std::vector<unsigned> v = [] {
        std::vector<unsigned> r;
        for (const auto& e : PostedTable())
            r.push_back(e.first);
        return r;
    }();
    return v;
}

const std::vector<unsigned>& FrameCommands()
{
    static const std::vector<unsigned> v = {
        CmdCopySelected, CmdRefreshViews, CmdTellLink, CmdReload, CmdHelp, CmdCheckUpdate, CmdUndo, CmdRedo,
        CmdApply, CmdDiscardAll, CmdDeleteAllPartitions, CmdPropertiesAlt, CmdCreatePartition,
        CmdDeletePartition, CmdMovePartition, CmdResizePartition, CmdChangeLabel, CmdFormatPartition,
        CmdCheckPartition, CmdReserved32801, CmdProperties, CmdChangeLetter, CmdHidePartition, CmdSetActive,
        CmdUserManual, CmdWipePartition, CmdBadSectorTest, CmdConvertToNtfs, CmdExtendWizard, CmdWipeSelected,
        CmdWipePartitionAlt, CmdCopyPartition, CmdCopyDiskSelected, CmdPartitionCopyWizard, CmdDiskCopyWizard,
        CmdSplitPartition, CmdConvertPrimaryLogical, CmdMergePartitions, CmdReserved32855, CmdOnlineTutorials,
        CmdAllocateFreeSpace, CmdChangeTypeId, CmdChangeSerial, CmdAlignPartition, CmdLaunchBackupA,
        CmdRebuildMbr, CmdLaunchBackupB, CmdReserved32887, CmdReserved32888, CmdMigrateOS,
        CmdBackupRestorePartition, CmdConvertMbrGpt, CmdInitializeDisk, CmdPartitionRecovery, CmdReserved32910,
        CmdLanguage, CmdWindowsToGo, CmdQuickPartition, CmdReserved32927, CmdReserved32930, CmdPrivacySettings,
        CmdOpenLink32936, CmdFeedback, CmdAlignAll, CmdAppMover, CmdDefrag, CmdPropertiesDisk, CmdDiskSpeedTest,
        CmdRecoveryEnvBuilder, CmdTaskList, CmdTaskListAlt, CmdHideTaskList, CmdLogoLink, CmdFeedbackAlt,
        CmdWebLink58011, CmdWebLink58012, CmdWebLink58013, CmdMigrateOSAlt, CmdWipeSelectedAlt,
        CmdAllocateFreeSpaceAlt, CmdWebLink58017, CmdAllTools, CmdWebLink58019, CmdConvertMbrGptAlt,
        CmdDiskCopyWizardAlt, CmdWindows11Check, CmdQuickPartitionAlt, CmdSwitchStyle,
    };
    return v;
}

const WebLinkCommand* FindWebLinkCommand(unsigned nCmd)
{
    static const WebLinkCommand kLinks[] = {
        {CmdOnlineTutorials, L"0366", L"OnlineTutorialsLink", "online"},
        {CmdLogoLink, L"0341", L"LogoLink", nullptr},
        {CmdFeedback, L"0342", nullptr, "feedback"},
        {CmdFeedbackAlt, L"0342", nullptr, "feedback"},
        {CmdTellLink, L"0346", nullptr, "tell"},
        {CmdWebLink58011, L"1504", nullptr, nullptr},
        {CmdWebLink58012, L"1083", nullptr, nullptr},
        {CmdWebLink58013, L"1350", nullptr, nullptr},
        {CmdWebLink58017, L"1412", nullptr, nullptr},
        {CmdWebLink58019, L"1255", nullptr, nullptr},
        {kMsgOpenLink0305, L"0305", nullptr, nullptr},
    };
    for (const WebLinkCommand& c : kLinks)
        if (c.nCmd == nCmd)
            return &c;
    return nullptr;
}

bool IsCommandPending(unsigned nCmd)
{
    if (FindWebLinkCommand(nCmd))
        return false;
    switch (nCmd) {
    case CmdHelp:
    case CmdUserManual:
    case CmdCheckUpdate:
    case CmdAppCheckUpdate:
    case CmdAppAbout:
    case CmdPrivacySettings:
    case CmdRefreshViews:
    case CmdReserved32801:
    case CmdReserved32855:
    case CmdReserved32887:
    case CmdReserved32888:
    case CmdReserved32910:
    case CmdReserved32927:
    case CmdReserved32930:
    case CmdSwitchStyle:
    case CmdUndo:
    case CmdRedo:
    case CmdDiscardAll:
    case CmdHideTaskList:
        return false;
    default:
        return true;
    }
}

std::vector<CaptionMenuEntry> CaptionMenuEntries(bool bWinPE, bool bChannel)
{
    std::vector<CaptionMenuEntry> v;
    v.push_back({L"0761", 5291, CmdLanguage});
    if (!bWinPE) {
        v.push_back({L"0633", 5287, CmdHelp});
        v.push_back({L"0634", 5289, CmdUserManual});
        v.push_back({L"0638", 5416, CmdTellLink});
        v.push_back({L"0639", 5285, CmdOnlineTutorials});
        v.push_back({L"0728", 5288, CmdFeedback});
        if (!bChannel)
            v.push_back({L"3145", 5577, CmdAppCheckUpdate});
    }
    v.push_back({L"0640", 5286, CmdAppAbout});
    return v;
}

} // namespace uim
