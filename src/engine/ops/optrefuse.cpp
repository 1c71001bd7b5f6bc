#include "engine/ops/optrefuse.h"

#include "engine/lang/translang.h"

namespace {

const QueueRefusalRow kRefusalRows[] = {
    {Refusal_Unspecified, L"1180", L"The operation could not be queued."},
    {Refusal_DiskNotWritable, L"2601", L"The disk cannot be written: its partition table is damaged or it is "
                                       L"write-protected."},
    {Refusal_NotFound, L"1175", L"The disk or the partition does not exist."},
    {Refusal_NothingChanges, L"2602", L"Neither the place nor the size of the partition would change."},
    {Refusal_SmallerThanData, L"2603", L"The partition would be smaller than the data it holds. Choose a larger "
                                       L"size, or remove files first."},
    {Refusal_TooSmallForFs, L"2604", L"The partition would be too small for its file system. Choose a larger size."},
    {Refusal_TooLargeForFs, L"2605", L"The partition would be larger than its file system can be on this disk. "
                                     L"Choose a smaller size."},
    {Refusal_OutsideDisk, L"2606", L"The partition would reach past the usable end of the disk. Choose a smaller "
                                   L"size or distance."},
    {Refusal_Overlap, L"2607", L"The partition would overlap a neighbouring partition. Choose a smaller size or "
                               L"distance."},
    {Refusal_RunningWindows, L"2608", L"The partition holds the running Windows, which cannot be moved while it "
                                      L"runs."},
    {Refusal_NoClusterPlace, L"2609", L"No place nearby moves the partition by whole clusters. Choose another "
                                      L"distance."},
    {Refusal_NotResizable, L"2610", L"This program resizes only FAT32 and NTFS volumes; this partition can only be "
                                    L"moved, or grown without its file system."},
    {Refusal_BootStore, L"2611", L"The boot configuration could not be prepared for the move of Windows' "
                                 L"partitions; nothing was queued."},
    {Refusal_NeedsBootRepair, L"2612", L"The partition holds Windows' system or boot files; copying it needs the "
                                       L"boot repair, which this version does not have."},
    {Refusal_NotTheSystem, L"2613", L"Only the partition of the running Windows can be migrated."},
    {Refusal_MigrateSameDisk, L"2614", L"The system is migrated to another disk, not to its own."},
    {Refusal_MigrateNoRoom, L"2615", L"The destination has no room for the system and its own system partition "
                                     L"in front of it."},
    {Refusal_SectorSize, L"2616", L"The source and the destination disk have different sector sizes; the partition "
                                  L"cannot be copied between them."},
    {Refusal_CopyNoRoom, L"2617", L"The copy does not fit into one free region of the destination disk."},
    {Refusal_CopyKeepsSize, L"2618", L"This file system is copied at its own size: the destination needs room for "
                                     L"the whole source partition."},
    {Refusal_DestNotGpt, L"2619", L"The destination disk is not GPT; convert it to GPT before copying to it."},
    {Refusal_DiskNeedsBootRepair, L"2620", L"The disk holds Windows' system or boot partition; copying it needs the "
                                           L"boot repair, which this version does not have."},
    {Refusal_NothingToCopy, L"2621", L"The source disk has no partition to copy."},
    {Refusal_SameDisk, L"2622", L"A disk cannot be copied onto itself."},
    {Refusal_DiskTooSmall, L"2623", L"The destination disk is smaller than the source disk; a sector-by-sector copy "
                                    L"needs at least as many sectors."},
    {Refusal_LayoutDoesNotFit, L"2624", L"The partitions of the source disk do not fit on the destination disk."},
    {Refusal_NothingToAlign, L"2625", L"Every FAT32 and NTFS partition of the disk is aligned already."},
    {Refusal_AlignTooFull, L"2626", L"A partition is too full to give up the sectors its alignment needs. Remove "
                                    L"files from it first."},
    {Refusal_NotAlignable, L"2627", L"The disk holds only partitions whose file systems this program cannot move."},
    {Refusal_MergeFileSystems, L"2628", L"Only FAT12, FAT16, FAT32 and NTFS partitions can be merged: the files of "
                                        L"other file systems cannot be moved here."},
};

} // namespace

const QueueRefusalRow& FindQueueRefusal(int32_t nCode)
{
    for (const QueueRefusalRow& row : kRefusalRows)
        if (row.eCode == nCode)
            return row;
    return kRefusalRows[0];
}

std::wstring QueueRefusalText(int32_t nCode)
{
    const QueueRefusalRow& row = FindQueueRefusal(nCode);
    const std::wstring& strText = GetObjectLang()->GetString(row.pszKey);
    return strText.empty() ? std::wstring(row.pszEnglish) : strText;
}
