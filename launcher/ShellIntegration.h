// URL protocol open command and the all-users desktop shortcut.
#pragma once

#include <string>

// Points the default value of HKEY_CLASSES_ROOT\<keyPath> at the running launcher:
// "<launcher path>" "%1", written as a 520-byte REG_SZ.
void WriteRegFun(const std::wstring& keyPath);

// Refreshes the all-users desktop shortcut oldName (or newName when only that exists) and saves it
// under newName when one is given. Null or empty arguments count as absent, except the
// description: only a null one keeps the shortcut's description, an empty one is set.
// Results: -1 no old name, -2 no desktop folder, -3 neither shortcut exists (nothing created),
// 0 the shortcut cannot be loaded, 1 processed (also when saving failed).
int UpdateDesktopShortcut(const wchar_t* oldName, const wchar_t* newName, const wchar_t* target,
                          const wchar_t* description, const wchar_t* iconPath, const wchar_t* workingDir);
