// File names of the package's sibling programs, which lie in the program's
// folder (the dynamic-disk product lies in its own folder "jqm" there or is
// installed on its own).
#pragma once

constexpr const wchar_t* kDefragmenterFile = L"ZxDefrag.exe";
constexpr const wchar_t* kWinToGoCreatorFile = L"ZxWinToGo.exe";
constexpr const wchar_t* kExtendWizardFile = L"ZxExtend.exe";
constexpr const wchar_t* kDynDiskConverterFile = L"ZxDynConv.exe";
constexpr const wchar_t* kNtfsToFat32File = L"ZxNtfs2Fat.exe";
constexpr const wchar_t* kJqmRelativePath = L"jqm\\JQM.exe";
constexpr const wchar_t* kJqmFile = L"JQM.exe";
constexpr const wchar_t* kStovianFile = L"Stovian.exe";
