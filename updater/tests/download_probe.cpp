// Test driver for the download engine, the download job and the install step.
// The Python tests copy it into a temporary folder (so that the updater folder
// is that folder) and run one command; results come back as key=value lines.
//
//   download_probe engine <url> <md5> [--lock-td] [--lock-zip] [--lock-part] [--stop-after-ms N]
//                         [--stop-on-file PATH] [--runs K]
//   download_probe job <url> <md5> [--forced N] [--stop-after-ms N] [--destroy-after-ms N]
//   download_probe install <forced> <unzipFolder> <clientExe> <pageCallParam>
//   download_probe extract <zip> <folder>         ExtractZipToDir of zlib.dll beside it, then the peak working set
//   download_probe md5 <file>                    GetFileMd5 timing and peak memory
//   download_probe idle <ms>                     a stand-in client that just runs
//   download_probe record <file> [args...]       writes its command line to <file>
//   download_probe survivor <stopfile> [pid]     a client pair that restarts itself
// Every command first prints "probe=started": a run without that line never reached
// the probe's own code.
// --stop-on-file stops the download once PATH exists (the test makes it when the
// server has seen what the stop must interrupt).
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CmdLineParser.h"
#include "HttpDownload.h"
#include "UpdaterLog.h"
#include "md5.h"
#include "process_op.h"
#include "vornUtil.h"
#include "win_raii.h"
#include "zipDownloader.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

std::string Narrow(const std::wstring& w) { return WideToLocale(w); }

void Out(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Option value after `name`, or `fallback`.
long long OptionValue(int argc, wchar_t** argv, const wchar_t* name, long long fallback) {
    for (int i = 0; i + 1 < argc; ++i)
        if (wcscmp(argv[i], name) == 0) return _wtoi64(argv[i + 1]);
    return fallback;
}

bool HasOption(int argc, wchar_t** argv, const wchar_t* name) {
    for (int i = 0; i < argc; ++i)
        if (wcscmp(argv[i], name) == 0) return true;
    return false;
}

// A listening instance of the launcher pipe, read without blocking, so that a
// message is seen exactly when its writer has finished with it.
class PipeProbe {
public:
    explicit PipeProbe(const std::string& name) : path_(L"\\\\.\\Pipe\\" + LocaleToWide(name)) { Listen(); }

    // The message a writer left on the instance, or "" when none.
    std::string Take() {
        DWORD avail = 0;
        if (!::PeekNamedPipe(pipe_.get(), nullptr, 0, nullptr, &avail, nullptr)) {
            if (::GetLastError() != ERROR_PIPE_LISTENING) Listen();
            return {};
        }
        if (avail == 0) return {};
        std::string text(avail, '\0');
        DWORD got = 0;
        ::ReadFile(pipe_.get(), &text[0], avail, &got, nullptr);
        text.resize(got);
        Listen();
        return text;
    }

private:
    void Listen() {
        pipe_.reset();
        pipe_.reset(::CreateNamedPipeW(path_.c_str(), PIPE_ACCESS_DUPLEX,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_NOWAIT, 1, 4096, 4096,
                                       1000, nullptr));
    }

    std::wstring path_;
    qb::Handle pipe_;
};

// Ordered record of what the job reported.
class EventLog {
public:
    explicit EventLog(PipeProbe& pipe) : pipe_(pipe) {}
    // Any pipe message already written counts as earlier than `what`.
    void Add(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        DrainLocked();
        events_.push_back(what);
    }
    void Drain() {
        std::lock_guard<std::mutex> lock(mutex_);
        DrainLocked();
    }
    void Print() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& e : events_) Out("event=" + e);
    }

private:
    void DrainLocked() {
        for (std::string m = pipe_.Take(); !m.empty(); m = pipe_.Take()) events_.push_back("pipe:" + m);
    }
    PipeProbe& pipe_;
    std::mutex mutex_;
    std::vector<std::string> events_;
};

std::string PeakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters))) return "0";
    return std::to_string(static_cast<unsigned long long>(counters.PeakWorkingSetSize));
}

void StopLater(CHttpDownload& http, long long afterMs, Clock::time_point& stopAt) {
    std::thread([&http, afterMs, &stopAt] {
        ::Sleep(static_cast<DWORD>(afterMs));
        stopAt = Clock::now();
        http.stopByUser = true;
        http.StopAll();
    }).detach();
}

// Value of option `name` as text, or "".
std::wstring OptionText(int argc, wchar_t** argv, const wchar_t* name) {
    for (int i = 0; i + 1 < argc; ++i)
        if (wcscmp(argv[i], name) == 0) return argv[i + 1];
    return {};
}

// Stops the download once `path` exists (at most two minutes on).
void StopOnFile(CHttpDownload& http, const std::wstring& path, Clock::time_point& stopAt) {
    std::thread([&http, path, &stopAt] {
        for (int i = 0; i < 6000 && ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) ::Sleep(20);
        stopAt = Clock::now();
        http.stopByUser = true;
        http.StopAll();
    }).detach();
}

int RunEngine(int argc, wchar_t** argv) {
    DownloadInfo info;
    info.url = Narrow(argv[2]);
    info.md5 = Narrow(argv[3]);
    const long long runs = OptionValue(argc, argv, L"--runs", 1);
    const long long stopAfter = OptionValue(argc, argv, L"--stop-after-ms", -1);
    const std::wstring stopFile = OptionText(argc, argv, L"--stop-on-file");
    auto http = std::make_shared<CHttpDownload>();

    qb::Handle lock;
    if (HasOption(argc, argv, L"--lock-td")) {
        const std::wstring td = GetExeDir() + L"update.td";
        lock.reset(::CreateFileW(td.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        Out(lock ? "locked=1" : "locked=0");
    }
    qb::Handle zipLock;
    if (HasOption(argc, argv, L"--lock-zip")) {
        const std::wstring zip = GetExeDir() + L"update.zip";
        zipLock.reset(::CreateFileW(zip.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        Out(zipLock ? "zip_locked=1" : "zip_locked=0");
    }
    qb::Handle partLock;
    if (HasOption(argc, argv, L"--lock-part")) {
        // Writable by the section, but neither readable for the join nor deletable.
        const std::wstring part = GetExeDir() + L"update.td0";
        partLock.reset(::CreateFileW(part.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        Out(partLock ? "part_locked=1" : "part_locked=0");
    }
    Clock::time_point stopAt{};
    for (long long run = 0; run < runs; ++run) {
        Out("run=" + std::to_string(run));
        if (stopAfter >= 0) StopLater(*http, stopAfter, stopAt);
        if (!stopFile.empty()) StopOnFile(*http, stopFile, stopAt);
        auto begin = Clock::now();
        int r = http->StartDownload(info);
        Out("start=" + std::to_string(r));
        Out("start_ms=" + std::to_string(MsSince(begin)));
        if ((stopAfter >= 0 || !stopFile.empty()) && stopAt != Clock::time_point{})
            Out("stop_ms=" + std::to_string(MsSince(stopAt)));
        Out("peak_ws_download=" + PeakWorkingSet());
        if (r > 0) {
            auto checkBegin = Clock::now();
            Out("check=" + std::to_string(http->CheckDownloadFile(info)));
            Out("check_ms=" + std::to_string(MsSince(checkBegin)));
            Out("peak_ws_check=" + PeakWorkingSet());
        }
        Out("downloaded=" + std::to_string(info.downloaded));
        Out("total=" + std::to_string(info.total));
    }
    return 0;
}

ZipDwCfg BaseConfig(const std::string& url, const std::string& md5, int forced) {
    ZipDwCfg cfg;
    cfg.url = url;
    cfg.md5 = md5;
    cfg.zipPath = GetExeDir() + L"update.zip";
    cfg.forcedUpdate = forced;
    cfg.runAfterInstall = true;
    return cfg;
}

int RunJob(int argc, wchar_t** argv) {
    PipeProbe pipe(vorn::LauncherPipeName());
    EventLog events(pipe);
    const int forced = static_cast<int>(OptionValue(argc, argv, L"--forced", 0));
    const long long destroyAfter = OptionValue(argc, argv, L"--destroy-after-ms", -1);
    auto job = std::make_shared<ZipDownloader>(BaseConfig(Narrow(argv[2]), Narrow(argv[3]), forced));
    {
        std::lock_guard<std::mutex> lock(job->jobMutex);
        job->onError = [&events](int r) { events.Add("error:" + std::to_string(r)); };
        job->onDownloaded = [&events] { events.Add("downloaded"); };
    }
    job->Start();
    const long long stopAfter = OptionValue(argc, argv, L"--stop-after-ms", -1);
    if (stopAfter >= 0) {
        ::Sleep(static_cast<DWORD>(stopAfter));
        job->http->stopByUser = true;
        job->http->StopAll();
    }
    if (destroyAfter >= 0) {
        ::Sleep(static_cast<DWORD>(destroyAfter));
        auto begin = Clock::now();
        job.reset();
        Out("destroy_ms=" + std::to_string(MsSince(begin)));
        ::Sleep(1500);
        events.Drain();
    } else {
        while (job->IsRunning()) ::Sleep(50);
        events.Drain();
        Out(std::string("finished=") + (job->finished ? "1" : "0"));
        DownloadInfo info = job->GetDownloadInfo();
        Out("downloaded=" + std::to_string(info.downloaded));
        Out("total=" + std::to_string(info.total));
        {
            std::lock_guard<std::mutex> lock(job->jobMutex);
            job->onError = nullptr;
            job->onDownloaded = nullptr;
        }
    }
    events.Print();
    return 0;
}

int RunInstall(int argc, wchar_t** argv) {
    if (argc < 6) return 2;
    PipeProbe pipe(vorn::LauncherPipeName());
    ZipDwCfg cfg = BaseConfig("", "", _wtoi(argv[2]));
    cfg.unzipFolder = argv[3];
    cfg.clientExePath = argv[4];
    cfg.pageCallParam = Narrow(argv[5]);
    ZipDownloader job(cfg);
    auto begin = Clock::now();
    job.DoInstall();
    Out("install_ms=" + std::to_string(MsSince(begin)));
    for (std::string m = pipe.Take(); !m.empty(); m = pipe.Take()) Out("event=pipe:" + m);
    return 0;
}

// Calls zlib.dll's ExtractZipToDir from the probe's folder directly.
int RunExtract(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    const std::wstring dll = GetExeDir() + L"zlib.dll";
    HMODULE module = ::LoadLibraryW(dll.c_str());
    if (module == nullptr) return 3;
    using ExtractFn = int (*)(const wchar_t*, const wchar_t*, int);
    auto extract = reinterpret_cast<ExtractFn>(reinterpret_cast<void*>(::GetProcAddress(module, "ExtractZipToDir")));
    if (extract == nullptr) return 4;
    Out("extract=" + std::to_string(extract(argv[2], argv[3], 0)));
    Out("peak_ws=" + PeakWorkingSet());
    ::FreeLibrary(module);
    return 0;
}

int RunMd5(wchar_t** argv) {
    char digest[64] = {};
    MD5_CTX md5;
    auto begin = Clock::now();
    bool ok = md5.GetFileMd5(digest, Narrow(argv[2]).c_str());
    Out("md5_ms=" + std::to_string(MsSince(begin)));
    Out(std::string("md5=") + (ok ? digest : ""));
    Out("peak_ws=" + PeakWorkingSet());
    return 0;
}

int RunRecord(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    FILE* f = _wfopen(argv[2], L"wb");
    if (f == nullptr) return 1;
    std::string line = Narrow(::GetCommandLineW());
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
    return 0;
}

// Two processes that restart each other, so that one always runs however often
// one of them is terminated. Both end once `stopfile` exists or after two minutes.
int RunSurvivor(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const std::wstring stopFile = argv[2];
    auto spawnPartner = [&stopFile]() -> HANDLE {
        wchar_t self[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring cmd = L"\"" + std::wstring(self) + L"\" survivor \"" + stopFile + L"\" " +
                           std::to_wstring(::GetCurrentProcessId());
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        if (!::CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return nullptr;
        ::CloseHandle(pi.hThread);
        return pi.hProcess;
    };
    qb::Handle partner;
    if (argc >= 4) partner.reset(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(_wtoi(argv[3]))));
    if (!partner) partner.reset(spawnPartner());
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < 120000 && ::GetFileAttributesW(stopFile.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (!partner || ::WaitForSingleObject(partner.get(), 100) == WAIT_OBJECT_0) partner.reset(spawnPartner());
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    const std::wstring command = argv[1];
    Out("probe=started");
    if (command == L"record") return RunRecord(argc, argv);
    if (command == L"survivor") return RunSurvivor(argc, argv);
    if (command == L"extract") return RunExtract(argc, argv);
    if (command == L"idle" && argc >= 3) {
        ::Sleep(static_cast<DWORD>(_wtoi(argv[2])));
        return 0;
    }
    InitUpdaterLog();
    Out("logdir=" + UpdaterLogFolder());
    if (command == L"engine" && argc >= 4) return RunEngine(argc, argv);
    if (command == L"job" && argc >= 4) return RunJob(argc, argv);
    if (command == L"install") return RunInstall(argc, argv);
    if (command == L"md5" && argc >= 3) return RunMd5(argv);
    return 2;
}
