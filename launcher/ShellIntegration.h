// URL protocol open command and the all-users desktop shortcut.
#pragma once

#include <string>

// Points the default value of HKEY_CLASSES_ROOT\<keyPath> at the running launcher.
void WriteRegFun(const std::wstring& keyPath);

// Updates the desktop shortcut, renaming it from oldName to newName; see the .cpp for results.
int UpdateDesktopShortcut(const wchar_t* oldName, const wchar_t* newName, const wchar_t* target,
                          const wchar_t* description, const wchar_t* iconPath, const wchar_t* workingDir);
