// The protocol's open command in the real registry and real shortcuts on the all-users desktop.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "ShellIntegration.h"
#include "apply_test_zip.h"
#include "win_raii.h"

using namespace applytest;

namespace {

// ---- registry ----

class ProtocolKeyTest : public ::testing::Test {
protected:
    // Deletes the whole protocol tree, including the numbered command keys that
    // LauncherPathsUpTo252CharactersAreWritten adds under it, and does so even after a failed
    // assertion.
    void TearDown() override { RegDeleteTreeW(HKEY_CLASSES_ROOT, protocol_.c_str()); }

    // Names under a key of the classes root, read with `next(key, index, name, length)`.
    template <class Next>
    static std::vector<std::wstring> Names(const std::wstring& sub, Next next) {
        // Opens the key read-only. A missing key gives an empty list rather than a failure.
        // Enumeration starts at index 0 and stops at the first result other than ERROR_SUCCESS.
        std::vector<std::wstring> out;
        qb::RegKey key;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, sub.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return out;
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            DWORD len = 256;
            // On input, `len` is the buffer size in characters. On success it holds the name's
            // length without the terminator, so `emplace_back(name, len)` copies exactly the name.
            if (next(key.get(), i, name, &len) != ERROR_SUCCESS) break;
            out.emplace_back(name, len);
        }
        return out;
    }
    // Lists value names. The default value has an empty name, so it appears as L"".
    std::vector<std::wstring> Values(const std::wstring& sub) {
        return Names(sub, [](HKEY key, DWORD i, wchar_t* name, DWORD* len) {
            return RegEnumValueW(key, i, name, len, nullptr, nullptr, nullptr, nullptr);
        });
    }
    std::vector<std::wstring> SubKeys(const std::wstring& sub) {
        return Names(sub, [](HKEY key, DWORD i, wchar_t* name, DWORD* len) {
            return RegEnumKeyExW(key, i, name, len, nullptr, nullptr, nullptr, nullptr);
        });
    }
    // The default value of the command key: its type, its byte size and its text.
    void ReadCommand(DWORD& type, DWORD& size, std::wstring& text) {
        qb::RegKey key;
        // A failed ASSERT here only returns from this helper. The calling test carries on with
        // whatever `type`, `size` and `text` held before.
        ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, command_.c_str(), 0, KEY_READ, key.put()), ERROR_SUCCESS);
        std::vector<BYTE> data(2048);
        size = static_cast<DWORD>(data.size());
        // `size` comes back in bytes and includes any stored terminator. `text` is then read up to
        // the first null.
        ASSERT_EQ(RegQueryValueExW(key.get(), nullptr, nullptr, &type, data.data(), &size), ERROR_SUCCESS);
        text = reinterpret_cast<const wchar_t*>(data.data());
    }

    // The process id in the name gives each concurrently running test process its own key under
    // the classes root.
    const std::wstring protocol_ = L"applytestproto" + std::to_wstring(GetCurrentProcessId());
    const std::wstring command_ = protocol_ + L"\\shell\\open\\command";
};

TEST_F(ProtocolKeyTest, MissingKeyIsCreatedWithOnlyTheOpenCommand) {
    // Clears any tree left by an earlier run, so the test starts from a missing key.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, protocol_.c_str());
    WriteRegFun(command_);

    DWORD type = 0, size = 0;
    std::wstring text;
    ReadCommand(type, size, text);
    EXPECT_EQ(type, DWORD(REG_SZ));
    // 520 bytes is 260 wchar_t, which is the 260-character command width noted above
    // LauncherPathsUpTo252CharactersAreWritten.
    EXPECT_EQ(size, 520u);
    EXPECT_EQ(text, L"\"" + TestExePath() + L"\" \"%1\"");

    // Each level must hold only the next subkey and no values. The command key holds only its
    // default value, which is the L"" entry checked below.
    EXPECT_TRUE(Values(protocol_).empty());
    EXPECT_EQ(SubKeys(protocol_), std::vector<std::wstring>{L"shell"});
    EXPECT_TRUE(Values(protocol_ + L"\\shell").empty());
    EXPECT_EQ(SubKeys(protocol_ + L"\\shell"), std::vector<std::wstring>{L"open"});
    EXPECT_TRUE(Values(protocol_ + L"\\shell\\open").empty());
    EXPECT_EQ(SubKeys(protocol_ + L"\\shell\\open"), std::vector<std::wstring>{L"command"});
    EXPECT_EQ(Values(command_), std::vector<std::wstring>{L""});
    EXPECT_TRUE(SubKeys(command_).empty());
}

TEST_F(ProtocolKeyTest, ExistingCommandIsReplacedAndOtherValuesStay) {
    qb::RegKey proto, command;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, protocol_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, proto.put(),
                              nullptr),
              ERROR_SUCCESS);
    // A value that is not part of the command. The writer must leave it in place.
    RegSetValueExW(proto.get(), L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, command_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              command.put(), nullptr),
              ERROR_SUCCESS);
    // The old text is longer than the new one. Because `text` is read up to the first null, a
    // matching `text` shows the new command ends where it should.
    const wchar_t old[] = L"\"C:\\old\\a much longer launcher path than the new one is.exe\" \"%1\" and more text";
    RegSetValueExW(command.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(old), sizeof(old));
    // Closes the command key before WriteRegFun opens it.
    command.reset();

    WriteRegFun(command_);

    DWORD type = 0, size = 0;
    std::wstring text;
    ReadCommand(type, size, text);
    // The value size is 520 bytes even though the old value had a different length.
    EXPECT_EQ(size, 520u);
    EXPECT_EQ(text, L"\"" + TestExePath() + L"\" \"%1\"");
    // "URL Protocol" is still the only value on the protocol key, and the writer added none.
    EXPECT_EQ(Values(protocol_), std::vector<std::wstring>{L"URL Protocol"});
}

// The command must fit 260 characters: launcher paths up to 252 characters are written, longer
// ones are not written cut off.
TEST_F(ProtocolKeyTest, LauncherPathsUpTo252CharactersAreWritten) {
    const std::wstring helperName = L"" APPLY_HELPER_EXE;
    // With a 252-character path, the command is quote, path, quote, space, quote, %1, quote: 252 +
    // 7 = 259 characters plus the terminator, which is 260. A 253-character path needs 261.
    for (size_t pathLen : {size_t(252), size_t(253)}) {
        ScratchDir deep(L"deep");
        std::wstring dir = deep.path();
        // The characters still to place between the scratch folder and the helper's file name. For
        // example, a 40-character folder and a 12-character name give 252 - 40 - 12 = 200.
        size_t remaining = pathLen - dir.size() - helperName.size();
        // Takes 101 characters (100 plus a backslash) per folder while more than 120 remain. The
        // last folder then gets `remaining - 1` letters plus a backslash, so no folder name
        // exceeds 119 characters. For 200, one 'p' folder leaves 99, and the last folder has 98
        // 'q's.
        while (remaining > 120) {
            dir += std::wstring(100, L'p') + L"\\";
            remaining -= 101;
            CreateDirectoryW(dir.c_str(), nullptr);
        }
        dir += std::wstring(remaining - 1, L'q') + L"\\";
        ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
        const std::wstring exe = dir + helperName;
        ASSERT_EQ(exe.size(), pathLen);
        // The helper is run from the deep folder, so the command it writes quotes that deep path.
        ASSERT_TRUE(CopyFileW((TestExeDir() + helperName).c_str(), exe.c_str(), FALSE));

        // Each length gets its own key under `protocol_`. The 253 case cannot see the 252 result,
        // and TearDown still removes both keys.
        const std::wstring command = command_ + std::to_wstring(pathLen);
        // The helper exits 0 for both lengths, so a path too long to write is not reported through
        // the exit code.
        ASSERT_EQ(RunAndWait(exe, L"reg " + command), 0u);
        qb::RegKey key;
        DWORD type = 0, size = 0;
        std::vector<BYTE> data(1024);
        size = static_cast<DWORD>(data.size());
        // `written` is false when the key is missing or when it exists without a default value.
        const bool written = RegOpenKeyExW(HKEY_CLASSES_ROOT, command.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS &&
                             RegQueryValueExW(key.get(), nullptr, nullptr, &type, data.data(), &size) == ERROR_SUCCESS;
        if (pathLen == 252) {
            ASSERT_TRUE(written);
            EXPECT_EQ(size, 520u);
            EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(data.data())), L"\"" + exe + L"\" \"%1\"");
        } else {
            EXPECT_FALSE(written);
        }
    }
}

// ---- desktop shortcuts ----

struct LinkFields {
    std::wstring target, description, icon, workingDir, arguments;
    // -1 marks a link that ReadLink could not load.
    int iconIndex = -1;
};

class ShortcutTest : public ::testing::Test {
protected:
    // These tests write to the all-users desktop, so SetUp fails unless that folder's path can be
    // read. The prefix with the process id marks which desktop files belong to this run.
    void SetUp() override {
        wchar_t desktop[MAX_PATH];
        ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_DESKTOPDIRECTORY, nullptr, 0, desktop)));
        desktop_ = desktop;
        prefix_ = L"apply_lnk_" + std::to_wstring(GetCurrentProcessId()) + L"_";
        icon_ = files_ / L"app.ico";
        // The file only has to exist. Its bytes are not a real icon, yet ExpectUpdated expects it
        // as the link's icon.
        WriteBytes(icon_, "icon");
        wchar_t sys[MAX_PATH];
        GetSystemDirectoryW(sys, MAX_PATH);
        // Notepad and shell32.dll icon 3 give the links made by MakeLink values that differ from
        // what an update sets. The tests use this to tell untouched links from rewritten ones.
        oldTarget_ = std::wstring(sys) + L"\\notepad.exe";
        shell32_ = std::wstring(sys) + L"\\shell32.dll";
    }
    void TearDown() override { RemoveOurLinks(); }

    void RemoveOurLinks() {
        // Only files named with this run's prefix are deleted. Other shortcuts on the shared
        // desktop stay.
        for (const std::wstring& f : DesktopFiles()) DeleteFileW((desktop_ + L"\\" + f).c_str());
    }

    std::wstring Name(const wchar_t* tag) const { return prefix_ + tag; }
    std::wstring LinkPath(const std::wstring& name) const { return desktop_ + L"\\" + name + L".lnk"; }

    // Our files on the desktop, by their names on disk.
    std::vector<std::wstring> DesktopFiles() const {
        std::vector<std::wstring> out;
        // ListTree returns names relative to the desktop, in sorted order. The prefix is matched
        // without regard to case.
        for (const std::wstring& f : ListTree(desktop_))
            if (_wcsnicmp(f.c_str(), prefix_.c_str(), prefix_.size()) == 0) out.push_back(f);
        return out;
    }

    // Every link made here has the same target, description, icon, working folder and arguments.
    // Only `args` varies, and it is the field that shows which link survived an update.
    void MakeLink(const std::wstring& name, const std::wstring& args) {
        qb::ComInit com;
        qb::ComPtr<IShellLinkW> link;
        qb::ComPtr<IPersistFile> file;
        ASSERT_TRUE(SUCCEEDED(
            CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void())));
        ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.put_void())));
        link->SetPath(oldTarget_.c_str());
        link->SetDescription(L"old description");
        link->SetIconLocation(shell32_.c_str(), 3);
        link->SetWorkingDirectory(L"C:\\");
        link->SetArguments(args.c_str());
        ASSERT_TRUE(SUCCEEDED(file->Save(LinkPath(name).c_str(), TRUE)));
    }

    // If creating, querying or loading fails, all strings come back empty and `iconIndex` stays
    // -1.
    LinkFields ReadLink(const std::wstring& name) {
        LinkFields f;
        qb::ComInit com;
        qb::ComPtr<IShellLinkW> link;
        qb::ComPtr<IPersistFile> file;
        if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void())) ||
            FAILED(link->QueryInterface(IID_IPersistFile, file.put_void())) ||
            FAILED(file->Load(LinkPath(name).c_str(), STGM_READ)))
            return f;
        wchar_t buf[MAX_PATH] = {};
        // SLGP_RAWPATH returns the target as stored, without expanding environment variables.
        link->GetPath(buf, MAX_PATH, nullptr, SLGP_RAWPATH);
        f.target = buf;
        // The buffer is emptied before each getter, so a getter that writes nothing gives an empty
        // field instead of the previous one.
        buf[0] = 0;
        link->GetDescription(buf, MAX_PATH);
        f.description = buf;
        buf[0] = 0;
        link->GetIconLocation(buf, MAX_PATH, &f.iconIndex);
        f.icon = buf;
        buf[0] = 0;
        link->GetWorkingDirectory(buf, MAX_PATH);
        f.workingDir = buf;
        buf[0] = 0;
        link->GetArguments(buf, MAX_PATH);
        f.arguments = buf;
        return f;
    }

    // A null pointer passes a null name. The codes seen in these tests are -1 for a null or empty
    // old name, -3 when neither shortcut exists, 0 when the old one cannot be loaded, and 1 when a
    // shortcut was processed.
    int Update(const std::wstring* oldName, const std::wstring* newName, const std::wstring& icon) {
        return UpdateDesktopShortcut(oldName ? oldName->c_str() : nullptr, newName ? newName->c_str() : nullptr,
                                     TestExePath().c_str(), L"Quor", icon.c_str(), files_.path().c_str());
    }

    void ExpectUpdated(const LinkFields& f, const std::wstring& args) {
        // The target is compared without regard to case. The stream message shows the target if
        // the comparison fails.
        EXPECT_EQ(_wcsicmp(f.target.c_str(), TestExePath().c_str()), 0) << Ascii(f.target);
        EXPECT_EQ(f.description, L"Quor");
        EXPECT_EQ(f.icon, icon_);
        EXPECT_EQ(f.iconIndex, 0);
        EXPECT_EQ(f.workingDir, files_.path());
        EXPECT_EQ(f.arguments, args);
    }

    ScratchDir files_{L"shortcut"};
    std::wstring desktop_, prefix_, icon_, oldTarget_, shell32_;
};

TEST_F(ShortcutTest, NoOldNameDoesNothing) {
    const std::wstring n = Name(L"new");
    MakeLink(n, L"");
    // The other arguments are dummies, because the old-name check returns -1 before they are used.
    // The unchanged description then shows the existing link was not touched.
    EXPECT_EQ(UpdateDesktopShortcut(nullptr, n.c_str(), L"t", L"d", L"i", L"w"), -1);
    EXPECT_EQ(UpdateDesktopShortcut(L"", n.c_str(), L"t", L"d", L"i", L"w"), -1);
    EXPECT_EQ(ReadLink(n).description, L"old description");
}

TEST_F(ShortcutTest, NeitherPresentCreatesNothing) {
    const std::wstring o = Name(L"old"), n = Name(L"new");
    // Neither with a new name nor without one is a shortcut created from nothing.
    EXPECT_EQ(Update(&o, &n, icon_), -3);
    EXPECT_EQ(Update(&o, nullptr, icon_), -3);
    EXPECT_TRUE(DesktopFiles().empty());
}

// Which shortcut is there decides which one is rewritten and under which name it stays.
TEST_F(ShortcutTest, ExistingShortcutIsRewrittenUnderTheRightName) {
    struct Case {
        const char* what;
        const wchar_t* oldArgs;  // nullptr: no old shortcut on the desktop
        const wchar_t* newArgs;  // nullptr: no new shortcut on the desktop
        bool passNewName;
        const wchar_t* keptTag;  // the one shortcut left afterwards
        const wchar_t* keptArgs;
    };
    const Case cases[] = {
        {"old only, no new name: updated in place", L"--keep", nullptr, false, L"old", L"--keep"},
        {"old only: renamed to the new name", L"--from-old", nullptr, true, L"new", L"--from-old"},
        {"new only: updated in place", nullptr, L"--from-new", true, L"new", L"--from-new"},
        {"both: the old one is saved over the new and deleted", L"--from-old", L"--from-new", true, L"new",
         L"--from-old"},
    };
    const std::wstring o = Name(L"old"), n = Name(L"new");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty desktop for this prefix.
        RemoveOurLinks();
        if (c.oldArgs) MakeLink(o, c.oldArgs);
        if (c.newArgs) MakeLink(n, c.newArgs);
        EXPECT_EQ(Update(&o, c.passNewName ? &n : nullptr, icon_), 1);
        const std::wstring kept = Name(c.keptTag);
        // Exactly one of the two names remains on disk after each case.
        EXPECT_EQ(DesktopFiles(), std::vector<std::wstring>{kept + L".lnk"});
        ExpectUpdated(ReadLink(kept), c.keptArgs);
    }
}

TEST_F(ShortcutTest, NamesDifferingOnlyInCaseAreOneFileAndNothingIsDeleted) {
    // On the desktop's case-insensitive file system, both names open the same file. Deleting the
    // "old" name would remove the rewritten link, so the test requires that one file remains.
    const std::wstring o = Name(L"CaseName"), n = Name(L"casename");
    MakeLink(o, L"--case");
    EXPECT_EQ(Update(&o, &n, icon_), 1);
    ASSERT_EQ(DesktopFiles().size(), 1u);
    // ReadLink finds the file by the lower-case name because the lookup ignores case.
    ExpectUpdated(ReadLink(n), L"--case");
}

TEST_F(ShortcutTest, MissingIconKeepsTheCurrentIcon) {
    const std::wstring o = Name(L"old");
    MakeLink(o, L"");
    // A missing icon file leaves the shell32 icon and index 3 in place, but the other fields are
    // still rewritten.
    EXPECT_EQ(Update(&o, nullptr, files_ / L"missing.ico"), 1);
    LinkFields f = ReadLink(o);
    EXPECT_EQ(_wcsicmp(f.icon.c_str(), shell32_.c_str()), 0) << Ascii(f.icon);
    EXPECT_EQ(f.iconIndex, 3);
    EXPECT_EQ(f.description, L"Quor");
}

// An old shortcut that cannot be loaded is left alone: no bare shortcut appears under the new
// name and the old file is not deleted.
TEST_F(ShortcutTest, CorruptOldShortcutGivesZeroAndSavesNothing) {
    const std::wstring o = Name(L"old"), n = Name(L"new");
    const std::string garbage = "this is no shell link";
    WriteBytes(LinkPath(o), garbage);
    EXPECT_EQ(Update(&o, &n, icon_), 0);
    // No file appears under the new name, and the old file is kept byte for byte.
    EXPECT_EQ(DesktopFiles(), std::vector<std::wstring>{o + L".lnk"});
    EXPECT_EQ(ReadBytes(LinkPath(o)), garbage);
}

// A save that fails still counts as processed, and the old shortcut stays as it was.
TEST_F(ShortcutTest, FailedSaveGivesOneAndKeepsTheOldShortcut) {
    const std::wstring o = Name(L"old"), n = Name(L"new");
    MakeLink(o, L"--old");
    // A folder in the way of the new shortcut file: the save cannot write it.
    ASSERT_TRUE(CreateDirectoryW(LinkPath(n).c_str(), nullptr));
    EXPECT_EQ(Update(&o, &n, icon_), 1);
    // The folder is removed before listing, so DesktopFiles sees only the link files.
    RemoveDirectoryW(LinkPath(n).c_str());
    EXPECT_EQ(DesktopFiles(), std::vector<std::wstring>{o + L".lnk"});
    const LinkFields f = ReadLink(o);
    // The old link still has every field MakeLink gave it, so the update was not written to it in
    // place before the failed save.
    EXPECT_EQ(f.description, L"old description");
    EXPECT_EQ(f.arguments, L"--old");
    EXPECT_EQ(_wcsicmp(f.target.c_str(), oldTarget_.c_str()), 0) << Ascii(f.target);
}

// An empty description is set like any other (a ProgName of only an extension); none keeps it.
TEST_F(ShortcutTest, EmptyDescriptionIsSetAndNoneKeepsTheOld) {
    const std::wstring o = Name(L"old");
    MakeLink(o, L"");
    // A null description leaves the old one in place. An empty string replaces it, as the second
    // call shows.
    EXPECT_EQ(UpdateDesktopShortcut(o.c_str(), nullptr, TestExePath().c_str(), nullptr, icon_.c_str(),
                                    files_.path().c_str()),
              1);
    EXPECT_EQ(ReadLink(o).description, L"old description");
    EXPECT_EQ(UpdateDesktopShortcut(o.c_str(), nullptr, TestExePath().c_str(), L"", icon_.c_str(),
                                    files_.path().c_str()),
              1);
    EXPECT_EQ(ReadLink(o).description, L"");
}

}  // namespace
