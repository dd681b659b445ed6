// Applying the pending update, driven through a copy of the helper program placed in a fresh
// folder that plays the launcher folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apply_test_zip.h"
#include "win_raii.h"

using namespace applytest;

namespace {

constexpr wchar_t kHelper[] = L"" APPLY_HELPER_EXE;

// Builds the command line as the quoted program path followed by `args`, because CreateProcessW
// may write into its command-line buffer and so needs the mutable `&line[0]`. The thread handle is
// closed at once since only the process is waited on. On failure it returns an empty handle, which
// callers check with valid().
qb::Handle Start(const std::wstring& exe, const std::wstring& args, const std::wstring& cwd) {
    std::wstring line = L"\"" + exe + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, cwd.c_str(), &si, &pi))
        return qb::Handle();
    CloseHandle(pi.hThread);
    return qb::Handle(pi.hProcess);
}

// Each test copies the helper into a fresh "pending" scratch folder. The helper's update mode
// switches to its own folder, so that folder plays the launcher folder, and the helper's name
// shows up in every Tree() listing.
class PendingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CopyFileW((TestExeDir() + kHelper).c_str(), (dir_ / kHelper).c_str(), FALSE));
    }
    // Any holder still running is killed and waited for (up to 30 s each). Otherwise its unshared
    // handle would still be open when the scratch folder is removed.
    void TearDown() override {
        for (qb::Handle& h : holders_) {
            TerminateProcess(h.get(), 0);
            WaitForSingleObject(h.get(), 30000);
        }
    }

    // Runs the pending-update steps from the launcher folder, started from another folder;
    // returns tenths of a second the temp clean-up took.
    DWORD RunUpdate() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The temp folder is the working folder, so a passing test shows that the helper finds the
        // launcher folder from its own path rather than from where it was started.
        qb::Handle p = Start(dir_ / kHelper, L"update", temp);
        EXPECT_TRUE(p.valid());
        EXPECT_EQ(WaitForSingleObject(p.get(), 120000), WAIT_OBJECT_0);
        // Preset to 255 so that a failed GetExitCodeProcess counts as a helper failure. Codes of
        // 250 and above mean the helper could not enter its folder; it caps timings at 249.
        DWORD code = 255;
        GetExitCodeProcess(p.get(), &code);
        EXPECT_LT(code, 250u) << "helper failed";
        return code;
    }

    // Another process holds the file open without sharing until the test ends.
    void HoldOpen(const std::wstring& path) {
        // The holder runs from the test program's folder, so its own file never enters dir_'s
        // tree. Its 120 s hold outlasts any test, and TearDown or the test itself ends it.
        qb::Handle p = Start(TestExeDir() + kHelper, L"hold \"" + path + L"\" 120000", TestExeDir());
        ASSERT_TRUE(p.valid());
        holders_.push_back(std::move(p));
        // The holder's marker appears once the file is held and the marker itself is closed.
        const std::wstring marker = path + L".held";
        const ULONGLONG deadline = GetTickCount64() + 120000;
        // Polls every 50 ms until the marker exists, the deadline passes, or the holder process
        // exits (any wait result other than a timeout).
        while (GetFileAttributesW(marker.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount64() < deadline &&
               WaitForSingleObject(holders_.back().get(), 50) == WAIT_TIMEOUT) {
        }
        ASSERT_NE(GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES) << "holder did not start";
        // Deleting the marker proves the holder has closed it, and keeps it out of later Tree()
        // listings.
        ASSERT_TRUE(DeleteFileW(marker.c_str())) << "marker still open, error " << GetLastError();
    }

    void MakeTemp() { CreateDirectoryW((dir_ / L"temp").c_str(), nullptr); }

    std::vector<std::wstring> Tree() { return ListTree(dir_.path()); }

    ScratchDir dir_{L"pending"};
    std::vector<qb::Handle> holders_;
};

// With no temp folder there is nothing to wait for, so the run takes under one second. The archive
// beside the helper is extracted and then removed, which is why Tree() has no update.zip.
TEST_F(PendingTest, NoTempFolderMeansNoWaitAndTheArchiveBesideIsApplied) {
    WriteBytes(dir_ / L"update.zip", BuildZip({File("a.txt", "alpha", true), File("lib/b.dll", "beta")}));
    EXPECT_LT(RunUpdate(), 10u);
    const std::vector<std::wstring> expect = {L"a.txt", kHelper, L"lib\\", L"lib\\b.dll"};
    EXPECT_EQ(Tree(), expect);
    EXPECT_EQ(ReadBytes(dir_ / L"a.txt"), "alpha");
    EXPECT_EQ(ReadBytes(dir_ / L"lib\\b.dll"), "beta");
}

TEST_F(PendingTest, TempIsCleanedAndItsArchiveReplacesTheOlderOne) {
    MakeTemp();
    // Updater.exe and every update.td* file are expected to go, while other.txt stays. The temp
    // archive replaces the older one beside the launcher, so old.txt never appears.
    for (const wchar_t* name : {L"temp\\Updater.exe", L"temp\\update.td0", L"temp\\update.td1", L"temp\\update.td2",
                                L"temp\\update.td3", L"temp\\update.td", L"temp\\other.txt"})
        WriteBytes(dir_ / name, "x");
    WriteBytes(dir_ / L"update.zip", BuildZip({File("old.txt", "old")}));
    WriteBytes(dir_ / L"temp\\update.zip", BuildZip({File("new.txt", "new", true)}));
    EXPECT_LT(RunUpdate(), 10u);
    const std::vector<std::wstring> expect = {kHelper, L"new.txt", L"temp\\", L"temp\\other.txt"};
    EXPECT_EQ(Tree(), expect);
    EXPECT_EQ(ReadBytes(dir_ / L"new.txt"), "new");
}

TEST_F(PendingTest, HeldUpdaterIsTriedSixTimesThenTheRunGoesOn) {
    MakeTemp();
    WriteBytes(dir_ / L"temp\\Updater.exe", "updater");
    WriteBytes(dir_ / L"temp\\update.td2", "part");
    WriteBytes(dir_ / L"temp\\update.zip", BuildZip({File("c.txt", "gamma")}));
    HoldOpen(dir_ / L"temp\\Updater.exe");
    const DWORD tenths = RunUpdate();
    // The held Updater.exe keeps failing to delete. Expected 4.8 to 10 s means five one-second
    // waits between six attempts. Its update.td2 is still removed, and the archive is still
    // applied (c.txt).
    EXPECT_GE(tenths, 48u);   // five waits of a second
    EXPECT_LT(tenths, 100u);  // and no sixth
    const std::vector<std::wstring> expect = {kHelper, L"c.txt", L"temp\\", L"temp\\Updater.exe"};
    EXPECT_EQ(Tree(), expect);
}

TEST_F(PendingTest, CorruptArchiveIsDeletedAfterOneAttempt) {
    std::string zip = BuildZip({File("d.txt", "delta")});
    // Dropping the last 25 bytes damages the end record. After the single failed attempt the
    // archive is deleted and nothing is written.
    WriteBytes(dir_ / L"update.zip", zip.substr(0, zip.size() - 25));
    RunUpdate();
    EXPECT_EQ(Tree(), std::vector<std::wstring>{kHelper});
}

TEST_F(PendingTest, ReadOnlyOrInUseTargetFailsAloneAndTheOthersAreWritten) {
    WriteBytes(dir_ / L"ro.txt", "old-ro");
    SetFileAttributesW((dir_ / L"ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    WriteBytes(dir_ / L"busy.txt", "old-busy");
    HoldOpen(dir_ / L"busy.txt");
    const std::string helperBefore = ReadBytes(dir_ / kHelper);
    // Narrows the wide helper name character by character, dropping its terminating null, so it
    // can be used as an archive entry name.
    std::string helperName(std::begin(kHelper), std::end(kHelper) - 1);
    // The helper copy is running this very update, so its own file is a target in use, alongside
    // the read-only ro.txt and the held busy.txt. These three must keep their old bytes while
    // a.txt and sub/b.txt are written.
    WriteBytes(dir_ / L"update.zip",
               BuildZip({File("a.txt", "new-a"), File("ro.txt", "new-ro"), File("busy.txt", "new-busy"),
                         File(helperName, "new-helper"), File("sub/b.txt", "new-b", true)}));
    RunUpdate();
    // The holder must be gone before busy.txt is read back, since it keeps the file open without
    // sharing.
    for (qb::Handle& h : holders_) TerminateProcess(h.get(), 0), WaitForSingleObject(h.get(), 30000);
    holders_.clear();

    EXPECT_EQ(ReadBytes(dir_ / L"a.txt"), "new-a");
    EXPECT_EQ(ReadBytes(dir_ / L"sub\\b.txt"), "new-b");
    EXPECT_EQ(ReadBytes(dir_ / L"ro.txt"), "old-ro");
    EXPECT_EQ(ReadBytes(dir_ / L"busy.txt"), "old-busy");
    EXPECT_EQ(ReadBytes(dir_ / kHelper), helperBefore);
    // The archive is removed even though some entries failed.
    EXPECT_EQ(GetFileAttributesW((dir_ / L"update.zip").c_str()), INVALID_FILE_ATTRIBUTES);
}

// When the archive cannot be copied beside the launcher, it stays in temp and the next start
// applies it.
TEST_F(PendingTest, FailedCopyKeepsTheTempArchiveForTheNextStart) {
    MakeTemp();
    const std::string pending = BuildZip({File("next.txt", "next")});
    WriteBytes(dir_ / L"temp\\update.zip", pending);
    WriteBytes(dir_ / L"update.zip", "busy");
    // The held update.zip beside the launcher blocks the copy. The temp archive must survive byte
    // for byte and nothing may be extracted; once the holder is gone, the second run applies it
    // and removes both archives.
    HoldOpen(dir_ / L"update.zip");
    RunUpdate();
    EXPECT_EQ(ReadBytes(dir_ / L"temp\\update.zip"), pending);
    EXPECT_EQ(GetFileAttributesW((dir_ / L"next.txt").c_str()), INVALID_FILE_ATTRIBUTES);

    for (qb::Handle& h : holders_) TerminateProcess(h.get(), 0), WaitForSingleObject(h.get(), 30000);
    holders_.clear();
    RunUpdate();
    EXPECT_EQ(ReadBytes(dir_ / L"next.txt"), "next");
    const std::vector<std::wstring> expect = {kHelper, L"next.txt", L"temp\\"};
    EXPECT_EQ(Tree(), expect);
}

}  // namespace
