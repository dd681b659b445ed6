// curl.h pulls in winsock2.h, which must come before windows.h.
#include <winsock2.h>

#include "HttpDownload.h"

#define CURL_DISABLE_DEPRECATION
#include <curl/curl.h>

#include <io.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <vector>

#include "UpdaterLog.h"
#include "md5.h"
#include "process_op.h"
#include "vornUtil.h"
#include "text_codepage.h"

// Section threads add to downloaded under this lock; StartDownload and CheckDownloadFile take it
// when they set savePath, total or downloaded.
std::mutex downloadProgressMutex;

namespace {

// Section threads of the running download; one StartDownload at a time per process.
HANDLE sectionThreads[CHttpDownload::kSections] = {};
DWORD sectionThreadIds[CHttpDownload::kSections] = {};
// Counts successful write callbacks of all sections since the section threads started; the
// watchdog compares its value over time to tell a stalled transfer from a moving one.
std::atomic<int32_t> chunkCount{0};

// Deleter for CurlEasy, so each easy handle is cleaned up when its attempt's scope ends, also on
// break, continue or early return.
struct CurlCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlEasy = std::unique_ptr<CURL, CurlCleanup>;

// Pause between attempts; the length phase waits it on stopEvent_, so a stop cuts it short there.
constexpr DWORD kRetryPauseMs = 200;
constexpr int kLengthAttempts = 3;
constexpr int kSectionAttempts = 3;
// Largest single write to a part file, and the size of the copy buffer when parts are joined.
constexpr size_t kCopyBlock = 64 * 1024;
// Larger receive chunks: fewer socket reads and part-file writes per section.
constexpr long kReceiveBufferSize = 512 * 1024;

// Extra trusted roots beside the updater, on top of the Windows store.
constexpr wchar_t kCaBundleName[] = L"cacert.pem";

// Certificate and host name are always verified; trusted roots are the system
// store plus an optional PEM bundle in the updater's folder.
void SetTlsOptions(CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    // The bundle is added only when a regular file of that name exists; a missing file or a
    // directory of that name leaves only the system store.
    std::wstring bundle = GetExeDir() + kCaBundleName;
    DWORD attrs = ::GetFileAttributesW(bundle.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        // OpenSSL takes UTF-8 file names on Windows.
        std::string path = qb::WideToCodePage(bundle, CP_UTF8);
        curl_easy_setopt(curl, CURLOPT_CAINFO, path.c_str());
    }
}

std::string UpdaterFolder() { return WideToLocale(GetExeDir()); }

// Accepts and drops every byte, so the header-only length request writes nothing anywhere.
size_t DiscardWriteCallback(char*, size_t size, size_t count, void*) { return size * count; }

// Appends one received chunk to its section's part file. Returning anything other than n makes
// libcurl abort the transfer with a write error, so a failed write ends that attempt.
size_t SectionWriteCallback(char* data, size_t size, size_t count, void* userdata) {
    auto* param = static_cast<SectionParam*>(userdata);
    if (param == nullptr || param->owner == nullptr) return 0;
    CHttpDownload* owner = param->owner;
    CHttpSect& sect = owner->sections[param->index];
    size_t n = size * count;
    if (!owner->WriteFile(sect.name, 0, data, static_cast<unsigned int>(n), sect.written, sect.out))
        return 0;
    // Counted only after the write succeeded, so the watchdog sees progress only for bytes that
    // reached the part file.
    ++chunkCount;
    {
        std::lock_guard<std::mutex> lock(downloadProgressMutex);
        owner->info->downloaded += static_cast<int64_t>(n);
    }
    return n;
}

// Shared by the length request and the section transfers: a nonzero return makes libcurl abort
// with CURLE_ABORTED_BY_CALLBACK, which is how StopAll reaches a transfer already in progress.
int SectionProgressCallback(void* data, double, double, double, double) {
    auto* owner = static_cast<CHttpDownload*>(data);
    return (owner != nullptr && owner->stopRequested) ? 1 : 0;
}

DWORD WINAPI SectionThreadEntry(LPVOID param) {
    auto* p = static_cast<SectionParam*>(param);
    if (p == nullptr || p->owner == nullptr) return static_cast<DWORD>(-1);
    return p->owner->ThreadHttpDownloadImpl(p->index);
}

DWORD WINAPI NetCheckThreadEntry(LPVOID param) {
    auto* owner = static_cast<CHttpDownload*>(param);
    if (owner == nullptr) return static_cast<DWORD>(-1);
    return owner->CheckNetThreadImpl();
}

void RemoveFile(const std::string& name) { std::remove(name.c_str()); }

// Closes the joined section threads' handles and clears every slot so the next StartDownload
// starts from empty arrays.
void ReleaseSectionThreads() {
    for (int i = 0; i < CHttpDownload::kSections; ++i) {
        if (sectionThreads[i] != nullptr) ::CloseHandle(sectionThreads[i]);
        sectionThreads[i] = nullptr;
        sectionThreadIds[i] = 0;
    }
}

}  // namespace

int64_t GetSectionFileSize(const std::string& fileName) {
    FILE* f = std::fopen(fileName.c_str(), "rb");
    if (f == nullptr) return 0;
    int64_t size = 0;
    // _ftelli64 returns -1 on failure; that and an unopenable file both read as 0, which the
    // resume logic treats as nothing stored yet.
    if (_fseeki64(f, 0, SEEK_END) == 0) size = _ftelli64(f);
    std::fclose(f);
    return size < 0 ? 0 : size;
}

CHttpDownload::CHttpDownload() {
    // libcurl and CreateThread receive pointers to these entries, so they must stay valid for the
    // object's lifetime.
    for (int i = 0; i < kSections; ++i) params[i] = SectionParam{this, i};
    wakeEvent_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    stopEvent_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    LOG(INFO) << "create CHttpDownload";
    curl_global_init(CURL_GLOBAL_ALL);
}

CHttpDownload::~CHttpDownload() {
    curl_global_cleanup();
    LOG(INFO) << "destroy CHttpDownload";
    StopAll();
}

// The flag is polled by the progress callback and both retry loops; the event wakes
// GetContentLength's pause between attempts at once.
void CHttpDownload::StopAll() {
    stopRequested = true;
    ::SetEvent(stopEvent_.get());
}

void CHttpDownload::ClearStop() {
    stopRequested = false;
    ::ResetEvent(stopEvent_.get());
}

// Header-only request for the archive length, up to kLengthAttempts times. Returns libcurl's
// Content-Length truncated to an integer, or 0 when every attempt fails or a stop ends the loop;
// libcurl reports -1 for a missing length, which StartDownload rejects like 0.
int64_t CHttpDownload::GetContentLength() {
    for (int attempt = 0; attempt < kLengthAttempts; ++attempt) {
        // A stop ends the length phase between attempts and, through the progress call, during one.
        if (stopRequested) break;
        if (CurlEasy curl{curl_easy_init()}) {
            curl_easy_setopt(curl.get(), CURLOPT_URL, info->url.c_str());
            SetTlsOptions(curl.get());
            curl_easy_setopt(curl.get(), CURLOPT_HEADER, 1L);
            curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
            curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
            curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, DiscardWriteCallback);
            // Bounded, so that a stop or the updater's exit never waits on a silent server.
            curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, kLengthRequestTimeoutMs);
            curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(curl.get(), CURLOPT_PROGRESSFUNCTION, SectionProgressCallback);
            curl_easy_setopt(curl.get(), CURLOPT_PROGRESSDATA, this);
            CURLcode res = curl_easy_perform(curl.get());
            if (res != CURLE_OK) {
                LOG(INFO) << "get content leagth error, strerr: " << curl_easy_strerror(res);
            } else {
                double length = 0;
                if (curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD, &length) == CURLE_OK)
                    return static_cast<int64_t>(length);
            }
        }
        ::WaitForSingleObject(stopEvent_.get(), kRetryPauseMs);
    }
    return 0;
}

void CHttpDownload::RemovePartFiles() {
    for (auto& sect : sections) RemoveFile(sect.name);
}

// Runs on the calling thread: length request, split into kSections ranges, one thread per range
// plus a watchdog, join of all threads, then the join of the part files into savePath. A user stop
// returns kDownloadStopped; a watchdog stop falls through to the size check and usually ends as
// kDownloadShort.
int CHttpDownload::StartDownload(DownloadInfo& record) {
    info = &record;
    const std::string folder = UpdaterFolder();
    {
        std::lock_guard<std::mutex> lock(downloadProgressMutex);
        record.savePath = folder + "update.td";
    }
    total = GetContentLength();
    if (stopRequested) {
        // Stopped during the length request: no section starts.
        ClearStop();
        LOG(INFO) << "download stopped during the length request";
        if (stopByUser) {
            stopByUser = false;
            return kDownloadStopped;
        }
        return kDownloadNoLength;
    }
    LOG(INFO) << "zip total size: " << total;
    if (total <= 0) return kDownloadNoLength;
    // The ranges are 32-bit and each of the four must hold at least one byte.
    if (total > kMaxArchiveLength || total < kMinArchiveLength) {
        LOG(INFO) << "zip total size out of range: " << total;
        return kDownloadNoLength;
    }
    {
        std::lock_guard<std::mutex> lock(downloadProgressMutex);
        record.total = total;
    }

    // Equal parts, remainder in the last one. Example: total 10 gives part 2 and ranges [0,2),
    // [2,4), [4,6), [6,10).
    const int32_t part = static_cast<int32_t>(total / kSections);
    int32_t offset = 0;
    for (int i = 0; i < kSections; ++i) {
        CHttpSect& sect = sections[i];
        sect.name = record.savePath + std::to_string(i);
        // Removing stale part files makes ThreadHttpDownloadImpl start each range from its
        // beginning instead of resuming an older run.
        RemoveFile(sect.name);
        sect.begin = offset;
        sect.end = (i < kSections - 1) ? offset + part : static_cast<int32_t>(total);
        sect.written = 0;
        LOG(INFO) << "section " << i << " size: " << (sect.end - sect.begin);
        offset += part;
    }

    running = true;
    // Reset before the threads start, so the watchdog measures only this download.
    chunkCount = 0;
    ::ResetEvent(wakeEvent_.get());
    for (int i = 0; i < kSections; ++i) {
        // A failed CreateThread leaves a null slot; the wait loop skips it and that section later
        // fails the size check with written 0.
        sectionThreads[i] = ::CreateThread(nullptr, 0, SectionThreadEntry, &params[i], 0, &sectionThreadIds[i]);
    }
    netCheckThread.reset(::CreateThread(nullptr, 0, NetCheckThreadEntry, this, 0, nullptr));

    LOG(INFO) << "wait update zip download....";
    for (HANDLE h : sectionThreads) {
        if (h != nullptr) ::WaitForSingleObject(h, INFINITE);
    }

    // Clearing running and setting wakeEvent_ lets the watchdog leave its pause at once; without
    // the wake this join could take up to five more seconds.
    running = false;
    WakeWatchdog();
    if (netCheckThread) {
        ::WaitForSingleObject(netCheckThread.get(), INFINITE);
        netCheckThread.reset();
    }
    // A watchdog stop is forgotten here so it cannot cancel the next download; stopByUser alone
    // records a user's request.
    ClearStop();
    ReleaseSectionThreads();

    if (stopByUser) {
        LOG(INFO) << "stop download avtive by user";
        stopByUser = false;
        return kDownloadStopped;
    }

    LOG(INFO) << "update zip download finish";
    for (int i = 0; i < kSections; ++i) {
        const CHttpSect& sect = sections[i];
        LOG(INFO) << "section " << i << " write size: " << sect.written;
        // Since part files were removed at the start, written equals the part file's length; a
        // thread that failed or was stopped early leaves it below the range length.
        const uint32_t want = static_cast<uint32_t>(sect.end - sect.begin);
        if (static_cast<uint32_t>(sect.written) < want) {
            LOG(INFO) << "tempFile size is not enough. want size: " << (sect.end - sect.begin)
                      << "  actual size: " << sect.written;
            RemovePartFiles();
            return kDownloadShort;
        }
    }

    FILE* dst = std::fopen(record.savePath.c_str(), "wb");
    if (dst == nullptr) {
        RemovePartFiles();
        return kDownloadCreateFailed;
    }
    for (auto& sect : sections) {
        if (!FileCombine(&sect, dst)) {
            RemovePartFiles();
            std::fclose(dst);
            RemoveFile(record.savePath);
            return kDownloadCombineFailed;
        }
    }
    if (std::fclose(dst) != 0) {
        // A joined file that could not be written out whole is no joined file.
        RemovePartFiles();
        RemoveFile(record.savePath);
        return kDownloadCombineFailed;
    }
    return kDownloadOk;
}

// Downloads one section in up to kSectionAttempts attempts, each resuming after the bytes already
// in the part file. Only CURLE_PARTIAL_FILE is retried; success or any other error ends the loop.
// Returns -1 only when no easy handle can be made, otherwise 0; StartDownload judges the outcome
// by sect.written.
unsigned long CHttpDownload::ThreadHttpDownloadImpl(int index) {
    CHttpSect& sect = sections[index];
    LOG(INFO) << "download thread " << index << " starting.";
    for (int attempt = 0; attempt < kSectionAttempts; ++attempt) {
        if (stopRequested) break;
        CurlEasy curl{curl_easy_init()};
        if (!curl) {
            if (sect.out.is_open()) sect.out.close();
            return static_cast<unsigned long>(-1);
        }
        // WriteFile flushes after each chunk, so the size on disk equals what earlier attempts
        // stored.
        const int32_t have = static_cast<int32_t>(GetSectionFileSize(sect.name));
        if (have >= sect.end - sect.begin) {
            // The part file already holds the whole range; asking again would be an invalid range.
            break;
        }
        // Inclusive HTTP byte range. Example: range [4,6) with 1 byte already held gives "5-5".
        char range[256] = {};
        std::snprintf(range, sizeof(range), "%ld-%ld", static_cast<long>(sect.begin + have),
                      static_cast<long>(sect.end - 1));
        LOG(INFO) << "request renge: " << range;

        curl_easy_setopt(curl.get(), CURLOPT_URL, info->url.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_HEADER, 0L);
        curl_easy_setopt(curl.get(), CURLOPT_POST, 0L);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, SectionWriteCallback);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &params[index]);
        curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl.get(), CURLOPT_PROGRESSFUNCTION, SectionProgressCallback);
        curl_easy_setopt(curl.get(), CURLOPT_PROGRESSDATA, this);
        curl_easy_setopt(curl.get(), CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_TCP_KEEPIDLE, 120L);
        curl_easy_setopt(curl.get(), CURLOPT_TCP_KEEPINTVL, 60L);
        curl_easy_setopt(curl.get(), CURLOPT_BUFFERSIZE, kReceiveBufferSize);
        SetTlsOptions(curl.get());
        curl_easy_setopt(curl.get(), CURLOPT_RANGE, range);

        CURLcode res = curl_easy_perform(curl.get());
        if (res == CURLE_OK) {
            LOG(INFO) << "download thread " << index << " finish succeed";
            break;
        }
        if (res == CURLE_PARTIAL_FILE) {
            LOG(INFO) << "Transferred a partial file, need reTry";
            curl.reset();
            ::Sleep(kRetryPauseMs);
            continue;
        }
        LOG(INFO) << "download thread " << index << " finish error, strerr: " << curl_easy_strerror(res);
        break;
    }
    // Closing flushes the last bytes and frees the part file for FileCombine.
    if (sect.out.is_open()) sect.out.close();
    return 0;
}

bool CHttpDownload::WatchdogPause(DWORD ms) {
    return ::WaitForSingleObject(wakeEvent_.get(), ms) == WAIT_TIMEOUT;
}

void CHttpDownload::WakeWatchdog() { ::SetEvent(wakeEvent_.get()); }

// Watchdog: waits up to five one-second pauses for the first chunk, then checks every five seconds
// that chunkCount moved. No first chunk in about five seconds, or no new chunk in a five-second
// window, calls StopAll, and the section threads abort at their next progress call. Clearing
// running ends it without a stop.
unsigned long CHttpDownload::CheckNetThreadImpl() {
    for (int i = 0; i < 5 && chunkCount == 0; ++i) {
        if (!running) return 0;
        WatchdogPause(1000);
    }
    if (chunkCount != 0) {
        for (;;) {
            if (!running) return 0;
            const int32_t seen = chunkCount;
            WatchdogPause(5000);
            if (chunkCount == seen) break;
        }
    }
    if (!running) return 0;
    LOG(INFO) << "check no data get duration 5s, exit download thread";
    StopAll();
    return 0;
}

// Appends one chunk to a part file and adds its size to written. The stream opens lazily in binary
// append mode on the first chunk and stays open across chunks; false when opening fails or an
// exception is caught.
bool CHttpDownload::WriteFile(const std::string& name, int64_t, const char* data, unsigned int size,
                              unsigned long& written, std::ofstream& out) {
    try {
        if (!out.is_open()) {
            out.open(name, std::ios::out | std::ios::binary | std::ios::app);
            if (!out.is_open()) {
                LOG(INFO) << "open write file failed";
                return false;
            }
        }
        // Pieces of the size the system writes fastest; the chunk is flushed whole.
        for (unsigned int done = 0; done < size;) {
            const unsigned int piece =
                (size - done) < kCopyBlock ? (size - done) : static_cast<unsigned int>(kCopyBlock);
            out.write(data + done, piece);
            done += piece;
        }
        // Flushing every chunk keeps the part file's on-disk size current for the resume range of
        // a retry.
        out.flush();
        written += size;
        return true;
    } catch (const std::exception& e) {
        LOG(INFO) << "exception = " << e.what();
        return false;
    }
}

// Copies one part file into dst at its section's begin offset, then deletes the part file whether
// or not the copy succeeded.
bool CHttpDownload::FileCombine(CHttpSect* sect, FILE* dst) {
    FILE* src = std::fopen(sect->name.c_str(), "rb");
    if (src == nullptr) {
        LOG(ERROR) << "open file failed. [" << sect->name;
        return false;
    }
    // fflush empties stdio's buffer and fseek moves the underlying handle's position, so the raw
    // WriteFile calls below land at begin. Example: section 2 of a 10-byte archive is written from
    // offset 4.
    bool ok = std::fflush(dst) == 0 && std::fseek(dst, sect->begin, SEEK_SET) == 0;
    // Block copy straight through the system handles; the stdio layer would only add copies.
    HANDLE in = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(src)));
    HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(dst)));
    ok = ok && in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE;
    // A part file longer than its range (a server that ignored the range) gives only its first bytes.
    DWORD left = static_cast<DWORD>(sect->end - sect->begin);
    std::vector<char> buffer(kCopyBlock);
    while (ok && left > 0) {
        DWORD want = left < buffer.size() ? left : static_cast<DWORD>(buffer.size());
        DWORD got = 0;
        if (!::ReadFile(in, buffer.data(), want, &got, nullptr) || got == 0) break;
        DWORD put = 0;
        ok = ::WriteFile(out, buffer.data(), got, &put, nullptr) && put == got;
        left -= got;
    }
    std::fclose(src);
    RemoveFile(sect->name);
    return ok;
}

// Checks the joined file against the length found by StartDownload and the expected MD5 text,
// compared without case, then moves it to update.zip. Every failure deletes the joined file and
// resets the shown progress to zero.
int CHttpDownload::CheckDownloadFile(DownloadInfo& record) {
    const int64_t size = GetSectionFileSize(record.savePath);
    LOG(INFO) << "dst file size: " << size;
    auto fail = [&record](int code) {
        RemoveFile(record.savePath);
        std::lock_guard<std::mutex> lock(downloadProgressMutex);
        record.downloaded = 0;
        return code;
    };
    // total is the value StartDownload stored, so this must follow a StartDownload on the same
    // object.
    if (size != total) return fail(kDownloadShort);

    char digest[64] = {};
    MD5_CTX md5;
    // An unreadable file must not pass as a match of an empty expected digest.
    const bool digested = md5.GetFileMd5(digest, record.savePath.c_str());
    if (!digested || _stricmp(digest, record.md5.c_str()) != 0) {
        LOG(INFO) << "zip file md5: " << digest << " want md5: " << record.md5;
        return fail(kDownloadBadDigest);
    }

    // Replace a stale archive; a rename that fails must not pass for a verified download.
    const std::string zipPath = UpdaterFolder() + "update.zip";
    // MOVEFILE_REPLACE_EXISTING lets an update.zip left from an earlier run be overwritten.
    if (!::MoveFileExA(record.savePath.c_str(), zipPath.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        LOG(ERROR) << "rename to update.zip failed, error[" << ::GetLastError() << "]";
        ::DeleteFileA(zipPath.c_str());
        return fail(kDownloadCombineFailed);
    }
    return kDownloadOk;
}
