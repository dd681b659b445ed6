// Small Windows-side tool of the update-cycle scenario: makes and reads the desktop
// shortcut that the installer would have left.
//   cycletool mklnk LNK TARGET WORKDIR DESCRIPTION ICON
//   cycletool lnkinfo LNK          prints "target|workdir|description" (UTF-8)
#include "text_codepage.h"
#include "win_raii.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>

namespace {

// Returns 0 on success, 2 when the shell link object cannot be created, 3 when it lacks
// IPersistFile and 4 when saving fails; the four setters' results are ignored, so only these steps
// decide the exit code.
int MakeLink(const wchar_t* lnk, const wchar_t* target, const wchar_t* workdir, const wchar_t* description,
             const wchar_t* icon) {
    qb::ComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  link.put_void())))
        return 2;
    link->SetPath(target);
    link->SetWorkingDirectory(workdir);
    link->SetDescription(description);
    link->SetIconLocation(icon, 0);
    qb::ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.put_void()))) return 3;
    return SUCCEEDED(file->Save(lnk, TRUE)) ? 0 : 4;
}

// The fields are printed as UTF-8, as the usage promises.
std::string Utf8(const wchar_t* text) { return qb::WideToCodePage(text, CP_UTF8); }

int ShowLink(const wchar_t* lnk) {
    qb::ComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  link.put_void())))
        return 2;
    qb::ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.put_void()))) return 3;
    if (FAILED(file->Load(lnk, STGM_READ))) return 4;
    // Zeroed buffers leave a field empty if its getter fails, since those results are not checked.
    wchar_t target[MAX_PATH] = {}, workdir[MAX_PATH] = {}, description[INFOTIPSIZE] = {};
    link->GetPath(target, MAX_PATH, nullptr, 0);
    link->GetWorkingDirectory(workdir, MAX_PATH);
    link->GetDescription(description, INFOTIPSIZE);
    std::printf("%s|%s|%s\n", Utf8(target).c_str(), Utf8(workdir).c_str(), Utf8(description).c_str());
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Both commands create COM objects, so initialization comes first; its failure exits with 2,
    // the same code as a failed creation.
    qb::ComInit com;
    if (!com.ok()) return 2;
    // With no command the empty string matches neither branch and falls through to usage.
    std::wstring command = argc > 1 ? argv[1] : L"";
    // Counts are exact: program, command and five arguments give 7; lnkinfo needs 3.
    if (command == L"mklnk" && argc == 7) return MakeLink(argv[2], argv[3], argv[4], argv[5], argv[6]);
    if (command == L"lnkinfo" && argc == 3) return ShowLink(argv[2]);
    std::fprintf(stderr, "usage: cycletool mklnk LNK TARGET WORKDIR DESCRIPTION ICON | lnkinfo LNK\n");
    return 1;
}
