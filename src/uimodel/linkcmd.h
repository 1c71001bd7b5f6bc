// Command lines that a link of an HTML static starts, and the one the wipe
// dialogs give their hidden link: the maker's backup program, installed or
// shipped beside us, opened on a disk's or a partition's backup page.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace uim {

// The link's command-line field: 256 units with the terminator.
constexpr size_t kLinkCommandUnits = 256;

struct LinkCommand {
    std::wstring strProgram;  // the full path, started as the application itself
    std::wstring strLine;     // the whole command line, program path first and quoted
    std::vector<std::wstring> vecArgs;  // the words after the program, split at blanks
};

// Checks a link's command line before it is started: it must fit the field
// and begin with the program's full path in double quotes. Anything else is
// refused, so no part of the line can be taken for another program.
std::optional<LinkCommand> ParseLinkCommand(const std::wstring& strLine);

// The backup program's own configuration value for our language choice
// (the value of our cfg.ini), empty when it has no counterpart.
std::wstring BackupProgramLanguage(const std::wstring& strOurs);
// The installed backup program beside its uninstaller, from the uninstall
// entry's command; empty when the entry names no folder.
std::wstring InstalledBackupProgram(const std::wstring& strUninstall);
// The copy shipped in our program folder (which ends in a backslash).
std::wstring ShippedBackupProgram(const std::wstring& strProgramFolder);
// The command line: an installed program (strInstalled not empty) is started
// alone, the shipped copy with the arguments. Empty when the line would not
// fit the link's field.
std::wstring BackupCommandLine(const std::wstring& strInstalled, const std::wstring& strShipped,
                               const std::wstring& strArgs);
// The arguments that open the disk's or the partition's backup page.
std::wstring BackupDiskArgs(int nDisk);
std::wstring BackupPartArgs(int nDisk, long long nStart);

}  // namespace uim
