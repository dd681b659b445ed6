/*
 * Registers the running launcher as the open command of a URL protocol key and refreshes the
 * all-users desktop shortcut. UpdateDesktopShortcut finds the common desktop folder, builds both
 * .lnk paths and works out which of them exists. It then creates a shell link object and its
 * IPersistFile and hands both to RewriteShortcut, which loads the existing file, changes only the
 * fields given and saves it. The COM initialization object is declared before the interface
 * pointers, so they are destroyed before it.
 */
#include "ShellIntegration.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <cwchar>

#include "Logger.h"
#include "win_raii.h"

namespace {

// Null and empty strings both count as not given.
bool Given(const wchar_t* text) { return text && *text; }

// Any readable attributes count as existing, so a folder of that name counts too.
bool Exists(const wchar_t* path) { return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// "<desktop>\<name>.lnk" into a MAX_PATH buffer; false when it does not fit.
bool ShortcutPath(const wchar_t* desktop, const wchar_t* name, wchar_t (&out)[MAX_PATH]) {
    // _snwprintf reports a cut-off result as negative, and a count of MAX_PATH leaves no room for
    // the NUL. A 250-character desktop path with a 10-character name needs 265 characters and is
    // refused.
    int n = _snwprintf(out, MAX_PATH, L"%s\\%s.lnk", desktop, name);
    if (n < 0 || n >= MAX_PATH) {
        out[0] = L'\0';
        return false;
    }
    return true;
}

bool CommonDesktopFolder(wchar_t (&out)[MAX_PATH]) {
    LPITEMIDLIST items = nullptr;
    // Either a failed call or a null list leaves no path to read.
    if (FAILED(::SHGetSpecialFolderLocation(nullptr, CSIDL_COMMON_DESKTOPDIRECTORY, &items)) || !items) return false;
    BOOL ok = ::SHGetPathFromIDListW(items, out);
    ::CoTaskMemFree(items);
    return ok != FALSE;
}

// Loads the shortcut that is there, sets its fields and saves it, under the new name when given.
int RewriteShortcut(IShellLinkW* link, IPersistFile* file, const wchar_t* oldPath, bool oldExists,
                    const wchar_t* newPath, bool newGiven, bool renamed, const wchar_t* target,
                    const wchar_t* description, const wchar_t* icon, const wchar_t* workingDir) {
    HRESULT hr;
    if (oldExists) {
        // A shortcut that cannot be loaded is not replaced by a bare new one.
        hr = file->Load(oldPath, STGM_READWRITE);
        if (SUCCEEDED(hr)) {
            wchar_t current[MAX_PATH] = {};
            hr = link->GetPath(current, MAX_PATH, nullptr, SLGP_SHORTPATH);
        }
    } else {
        // Only the new shortcut exists here, since the caller returns -3 when neither does, so it
        // is rewritten in place.
        hr = file->Load(newPath, STGM_READWRITE);
    }
    if (FAILED(hr)) return 0;

    // Lets the shell refresh the link's stored target data before any field is set; its result is
    // not checked.
    link->Resolve(nullptr, SLR_UPDATE);
    if (Given(target)) link->SetPath(target);
    // An icon that is missing on disk is not set; the current location is written back instead,
    // which leaves the icon as it was.
    if (Given(icon) && Exists(icon)) {
        link->SetIconLocation(icon, 0);
    } else {
        wchar_t location[MAX_PATH] = {};
        int index = 0;
        if (SUCCEEDED(link->GetIconLocation(location, MAX_PATH, &index))) link->SetIconLocation(location, index);
    }
    if (Given(workingDir)) link->SetWorkingDirectory(workingDir);
    if (description) link->SetDescription(description);  // an empty one too

    // The file is saved under the new name whenever one was given, even when only the old file was
    // loaded, so the old shortcut's content is written there.
    hr = file->Save(newGiven ? newPath : oldPath, TRUE);
    // Only a real rename removes the old file; the desktop is then asked to refresh and the shell
    // is told of the change.
    if (SUCCEEDED(hr) && oldExists && renamed) {
        ::DeleteFileW(oldPath);
        ::PostMessageW(::GetDesktopWindow(), WM_KEYDOWN, VK_F5, 0);
        ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSH, nullptr, nullptr);
    }
    // Reached whatever Save returned.
    return 1;
}

}  // namespace

void WriteRegFun(const std::wstring& keyPath) {
    wchar_t exePath[MAX_PATH] = {};
    // A return of MAX_PATH means the path was cut off, so both that and 0 abort.
    DWORD n = ::GetModuleFileNameW(nullptr, exePath, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        printf("GetModuleFileName failed w/err 0x%08lx\n", ::GetLastError());
        return;
    }

    wchar_t command[MAX_PATH] = {};
    // The result is the quoted launcher path followed by a quoted %1, where the shell puts the
    // opened link.
    int len = _snwprintf(command, MAX_PATH, L"\"%s\" \"%s\"", exePath, L"%1");
    // A launcher path too long for the command is not written cut off.
    if (len < 0 || len >= MAX_PATH) return;

    qb::RegKey key;
    if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                          nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return;

    // sizeof(command) passes the whole buffer, trailing zero characters included, not just the
    // text.
    if (::RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command), sizeof(command)) !=
        ERROR_SUCCESS) {
        LAUNCH_LOG_INFO << "set reg failure: ";
    }
}

int UpdateDesktopShortcut(const wchar_t* oldName, const wchar_t* newName, const wchar_t* target,
                          const wchar_t* description, const wchar_t* iconPath, const wchar_t* workingDir) {
    if (!Given(oldName)) return -1;

    wchar_t desktop[MAX_PATH] = {};
    if (!CommonDesktopFolder(desktop)) return -2;

    // A name whose file path does not fit counts as absent.
    wchar_t oldPath[MAX_PATH], newPath[MAX_PATH];
    const bool oldExists = ShortcutPath(desktop, oldName, oldPath) && Exists(oldPath);
    const bool newGiven = Given(newName) && ShortcutPath(desktop, newName, newPath);
    const bool newExists = newGiven && Exists(newPath);
    if (!oldExists && !newExists) return -3;

    qb::ComInit com;
    qb::ComPtr<IShellLinkW> link;
    qb::ComPtr<IPersistFile> file;
    // Failure to create the link object or to get its file interface returns 0, the same code as
    // an unloadable shortcut.
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void())) ||
        FAILED(link->QueryInterface(IID_IPersistFile, file.put_void())))
        return 0;

    // Names that differ only in case count as the same, so saving under such a new name never
    // deletes the file as an old one.
    const bool renamed = newGiven && _wcsicmp(oldName, newName) != 0;
    return RewriteShortcut(link.get(), file.get(), oldPath, oldExists, newPath, newGiven, renamed, target,
                           description, iconPath, workingDir);
}
