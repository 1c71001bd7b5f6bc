// Small helpers of the deployment tools (the Windows To Go creator, the
// file shredder): a breadth-first listing of a folder tree, ASCII case
// changes, the ANSI form of a text, a file's existence, and the tools' own
// plain-text log.
#pragma once

#include <string>
#include <vector>

// The tree below strRoot, breadth first: the full paths of its files, and
// the path of every file and folder from the root's own backslash on ("\x",
// "\s\", "\s\y"; a folder's ends with a backslash). A link or junction is
// listed and never entered, so links that form a cycle end the walk like
// any other entry. A missing or unreadable root is an empty tree. Always
// true.
bool ListFolderTree(const std::wstring& strRoot, std::vector<std::wstring>* pFiles,
                    std::vector<std::wstring>* pRelative);
