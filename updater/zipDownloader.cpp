/*
 * Installs a downloaded update archive. DoInstall first keeps ending the client program for up to
 * 20 s. For a forced update only, it then retries ZipInstaller until the archive is unpacked or a
 * minute has passed. When runAfterInstall is set, it finally starts the client executable with the
 * page parameters. Each ZipInstaller attempt makes the target folder, loads zlib.dll from the
 * updater's folder, calls its ExtractZipToDir export and unloads the library again. Progress reads
 * take downloadProgressMutex.
 */
#include "zipDownloader.h"

#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <system_error>

#include "ConfigParser.h"
#include "UpdaterLog.h"
#include "process_op.h"
#include "vornUtil.h"
#include "win_raii.h"

namespace {

constexpr DWORD kKillPauseMs = 500;
// A client that survives every attempt to end it does not hold the install forever.
constexpr DWORD kKillClientLimitMs = 20000;
constexpr DWORD kUnpackLimitMs = 60000;
constexpr DWORD kUnpackRetryMs = 2000;
constexpr DWORD kExtractPauseMs = 500;
constexpr DWORD kLaunchPauseMs = 300;

using ExtractZipToDirFn = int (*)(const wchar_t*, const wchar_t*, int);

}  // namespace

ZipDownloader::ZipDownloader(const ZipDwCfg& config)
    : Downloader(config.url, config.md5, config.forcedUpdate != 0),
      cfg(config),
      pageCallParam(config.pageCallParam) {}

ZipDownloader::~ZipDownloader() = default;

DownloadInfo ZipDownloader::GetDownloadInfo() {
    std::lock_guard<std::mutex> lock(downloadProgressMutex);
    return info;
}

void ZipDownloader::DoInstall() {
    LOG(INFO) << "begin to install";
    const DWORD killStart = ::GetTickCount();
    // Each pass calls KillClient, which itself waits up to about 3 s, then pauses 0.5 s. Once 20 s
    // have passed, installing goes on with the client still running; the unsigned tick difference
    // keeps a counter wrap from ending the loop early.
    while (FindProcess_ByName(GetProgName()) != 0) {
        if (::GetTickCount() - killStart > kKillClientLimitMs) {
            LOG(INFO) << "client still running after " << kKillClientLimitMs << " ms, go on installing";
            break;
        }
        LOG(INFO) << "Wuk is running";
        vorn::KillClient();
        ::Sleep(kKillPauseMs);
    }

    // A path that cannot be converted to the ANSI code page comes out empty.
    const std::string zipPath = WideToLocale(cfg.zipPath.wstring());
    const std::string unzipFolder = WideToLocale(cfg.unzipFolder.wstring());
    LOG(INFO) << "zipname: " << zipPath << "  unzipFolder: %s " << unzipFolder;
    ZipInstaller installer(zipPath, unzipFolder);

    const DWORD unpackStart = ::GetTickCount();
    // The time check follows the attempt, so a forced update gets at least one unpack however long
    // the kill loop took. Failed attempts repeat every 2 s, and only a success sends "msg1:1" to
    // the launcher.
    while (cfg.forcedUpdate != 0) {
        if (installer.Run()) {
            vorn::SendStatusToLauncher("msg1:1");
            LOG(INFO) << "install success";
            break;
        }
        if (::GetTickCount() - unpackStart > kUnpackLimitMs) {
            LOG(INFO) << "update install failed";
            break;
        }
        ::Sleep(kUnpackRetryMs);
    }

    if (cfg.runAfterInstall) {
        LOG(INFO) << "run launch exe";
        ::Sleep(kLaunchPauseMs);
        std::string params;
        {
            // Copied under the lock so that ShellExecuteA gets a string that the pipe cannot
            // change while it is used.
            std::lock_guard<std::mutex> lock(jobMutex);
            params = pageCallParam;
        }
        const std::string exePath = WideToLocale(cfg.clientExePath.wstring());
        LOG(INFO) << "clientExePath: " << exePath << " pageCallParam: " << params;
        ::ShellExecuteA(nullptr, "open", exePath.c_str(), params.c_str(), nullptr, SW_SHOWNORMAL);
    }
}

ZipInstaller::ZipInstaller(const std::string& zipPath, const std::string& unzipFolder)
    : zipPath_(zipPath), unzipFolder_(unzipFolder) {}

bool ZipInstaller::Run() {
    // A folder that cannot be made ends the attempt before zlib.dll is loaded.
    if (!TryCreateDirectories(LocaleToWide(unzipFolder_))) return false;
    return Extract();
}

bool ZipInstaller::Extract() {
    ::Sleep(kExtractPauseMs);
    const std::wstring zip = LocaleToWide(zipPath_);
    const std::wstring folder = LocaleToWide(unzipFolder_);
    // Loaded by full path from the updater's folder, never through the search path.
    const std::wstring dll = GetExeDir() + L"zlib.dll";
    HMODULE module = ::LoadLibraryW(dll.c_str());
    if (module == nullptr) {
        LOG(ERROR) << "load zlib.dll failed, error[" << ::GetLastError() << "]";
        return false;
    }
    // Frees the library on every later return, the failure paths included.
    qb::ScopeExit unload([module] { ::FreeLibrary(module); });
    auto extract = reinterpret_cast<ExtractZipToDirFn>(
        reinterpret_cast<void*>(::GetProcAddress(module, "ExtractZipToDir")));
    if (extract == nullptr) {
        LOG(ERROR) << "ExtractZipToDir not found in zlib.dll";
        return false;
    }
    // 0: every entry written; -1: the archive could not be read; more: entries refused or not written.
    const int result = extract(zip.c_str(), folder.c_str(), 0);
    if (result != 0) {
        LOG(ERROR) << "ExtractZipToDir failed, result[" << result << "]";
        return false;
    }
    return true;
}

// When creation reports an error, the result falls back to whether the path already is a
// directory, so an existing file of that name still counts as a failure.
bool TryCreateDirectories(const std::wstring& path) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path), ec);
    if (!ec) return true;
    return std::filesystem::is_directory(std::filesystem::path(path), ec);
}
