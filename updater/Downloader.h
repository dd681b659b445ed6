// The download job: one run per worker start removes an old archive, ends the
// client when asked to, downloads and verifies, and reports through callbacks.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "HttpDownload.h"
#include "workThread.h"

class Downloader : public ThreadBase {
public:
    Downloader(const std::string& url, const std::string& md5, bool killClientFirst);
    ~Downloader() override;

    virtual void DoInstall() = 0;

    // Guards onError, onDownloaded and ZipDownloader::pageCallParam.
    std::mutex jobMutex;
    std::function<void(int)> onError;     // worker thread, after a failed run
    std::function<void()> onDownloaded;   // worker thread, before the verification
    std::atomic<bool> finished{false};
    std::atomic<bool> closing{false};
    bool killClientFirst = false;
    DownloadInfo info;
    std::shared_ptr<CHttpDownload> http;

protected:
    void ThreadProcMain() override;
};
