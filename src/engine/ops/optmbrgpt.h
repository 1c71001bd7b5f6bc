// Planning the conversion of a data disk between MBR and GPT on a copy of
// its layout: every partition keeps its start; a partition is shrunk (never
// moved) only where the other style needs room at its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/engine.h"

// The first sector a partition may use on either side of the conversion:
// the primary GPT (header and entry array) lies in front of it.
constexpr int64_t kConvertFirstUsable = 34;
// Free sectors the conversion to GPT leaves after the last partition when it
// has to shrink it for the backup GPT.
constexpr int64_t kGptBackupRoom = 4096;

// Turns the layout of pPm (an MBR disk) into its GPT form: every partition
// primary, a GPT entry of basic data (Linux data for ext), and the last one
// shrunk when it reaches into the backup GPT. Empty when done; else why the
// conversion is refused (the layout is then left half changed: plan on a copy).
std::wstring PlanMbrToGpt(IPartMgr* pPm);

// Turns the layout of pPm (a GPT disk) into its MBR form: reserved partitions
// dropped, MBR type bytes, and with more than four partitions the first ones
// primary and the rest logical, each logical with one track free in front of
// it for its extended boot record (a FAT32 or NTFS neighbour in front is
// shrunk for it). Empty when done; else why it is refused.
std::wstring PlanGptToMbr(IPartMgr* pPm);

// The MBR type byte of a partition that comes from a GPT disk.
uint8_t MbrTypeFromGpt(IPart* pPart);

// Why the planned layout cannot be written as planned (overlaps, extended
// boot records over the GPT areas, entries past the disk); empty when sound.
std::wstring ConvertedLayoutRefusal(IPartMgr* pPm);

// Whether a GPT disk's layout fits an MBR, answered by the plan the queue
// itself makes (PlanGptToMbr) on a copy of the disk, so that nothing is
// offered that the queue would refuse. nConvertStart and nConvertEnd: the
// first and one past the last partition, counted without free regions and
// reserved partitions, that become logical (both 0 when all stay primary).
// pWhy (when given) receives the plan's refusal.
bool FindConvertInterval(int& nConvertStart, int& nConvertEnd, IDisk* pDisk, std::wstring* pWhy = nullptr);

// Whether an MBR disk's layout fits a GPT, by PlanMbrToGpt on a copy.
bool CanConvertToGpt(IDisk* pDisk, std::wstring* pWhy = nullptr);
