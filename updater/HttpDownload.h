// Ranged HTTP(S) download of the update archive: four byte ranges fetched in
// parallel into part files, joined, then checked for length and MD5.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

#include "win_raii.h"

// The record of one download; the window reads it through ZipDownloader::GetDownloadInfo.
struct DownloadInfo {
    std::string url;       // request URL
    std::string savePath;  // joined file: updater folder + "update.td"
    std::string md5;       // expected digest, hexadecimal text
    int64_t downloaded = 0;  // bytes received so far, all sections
    int64_t total = 0;       // archive length
};

// Guards DownloadInfo's counters and strings while a download runs.
extern std::mutex downloadProgressMutex;

// One byte range [begin, end) of the archive and its part file.
struct CHttpSect {
    int32_t begin = 0;
    int32_t end = 0;
    unsigned long written = 0;  // bytes written to the part file in this download
    std::string name;           // part file path
    std::ofstream out;
};

class CHttpDownload;

struct SectionParam {
    CHttpDownload* owner = nullptr;
    int index = 0;
};

// Result codes of StartDownload / CheckDownloadFile.
enum DownloadResult : int {
    kDownloadOk = 1,
    kDownloadNoLength = -1,
    kDownloadCreateFailed = -2,
    kDownloadCombineFailed = -3,
    kDownloadShort = -4,
    kDownloadBadDigest = -5,
    kDownloadStopped = -7,
};

class CHttpDownload {
public:
    static constexpr int kSections = 4;
    // Longest archive the 32-bit ranges can describe.
    static constexpr int64_t kMaxArchiveLength = 0x7FFFFFFF;
    // Shortest archive that gives four non-empty ranges.
    static constexpr int64_t kMinArchiveLength = kSections;
    // Per-attempt limit of the length request (connect included).
    static constexpr long kLengthRequestTimeoutMs = 10000;

    CHttpDownload();
    virtual ~CHttpDownload();
    CHttpDownload(const CHttpDownload&) = delete;
    CHttpDownload& operator=(const CHttpDownload&) = delete;

    // Fetches and joins the archive into info.savePath; blocks. 1, -1, -2, -3, -4 or -7.
    int StartDownload(DownloadInfo& info);
    // Length and digest test of the joined file, then the rename to "update.zip". 1, -4 or -5.
    int CheckDownloadFile(DownloadInfo& info);
    // Ends the length request and running section transfers at their next progress call
    // (about a second at most) and keeps new attempts from starting; callable from any thread.
    void StopAll();

    int64_t GetContentLength();
    unsigned long ThreadHttpDownloadImpl(int index);
    unsigned long CheckNetThreadImpl();
    bool WriteFile(const std::string& name, int64_t offset, const char* data, unsigned int size,
                   unsigned long& written, std::ofstream& out);
    bool FileCombine(CHttpSect* sect, FILE* dst);

    // Set by the window before StopAll when the user stops the download.
    std::atomic<bool> stopByUser{false};

    DownloadInfo* info = nullptr;
    CHttpSect sections[kSections];
    SectionParam params[kSections];
    qb::Handle netCheckThread;
    std::atomic<bool> running{false};
    std::atomic<bool> stopRequested{false};
    int64_t total = 0;

private:
    void RemovePartFiles();
    // Forgets a stop once the download it ended is over.
    void ClearStop();
    void WakeWatchdog();
    // Waits up to ms; returns early (false) once `running` is cleared.
    bool WatchdogPause(DWORD ms);

    qb::Handle wakeEvent_;  // set when the section phase is over
    qb::Handle stopEvent_;  // set by StopAll, cleared with stopRequested
};

// Size of an existing file, 0 when it cannot be opened.
int64_t GetSectionFileSize(const std::string& fileName);
