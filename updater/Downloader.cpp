/*
 * Runs the download job on the worker thread. The stale archive is removed and the client ended if
 * asked. The archive is downloaded and, after a positive result, checked; the outcome goes to the
 * callbacks under jobMutex. The destructor stops the transfer and waits for the thread.
 */
#include "Downloader.h"

#include <cstdio>

#include "UpdaterLog.h"
#include "process_op.h"
#include "vornUtil.h"

Downloader::Downloader(const std::string& url, const std::string& md5, bool killClient)
    : killClientFirst(killClient), http(std::make_shared<CHttpDownload>()) {
    info.url = url;
    info.md5 = md5;
}

Downloader::~Downloader() {
    if (IsRunning()) {
        // The run that is still going reports nothing once `closing` is set.
        closing = true;
        // StopAll lets a blocked transfer return so the wait below can finish.
        http->StopAll();
        ::WaitForSingleObject(thread, INFINITE);
    }
}

void Downloader::ThreadProcMain() {
    LOG(INFO) << "download thread start";
    const std::string zipPath = WideToLocale(GetExeDir()) + "update.zip";
    std::remove(zipPath.c_str());
    if (killClientFirst) vorn::KillClient();
    {
        std::lock_guard<std::mutex> lock(downloadProgressMutex);
        info.downloaded = 0;
        info.total = 0;
    }

    int r = http->StartDownload(info);
    // Zero skips onDownloaded and the check but still counts as finished.
    if (r > 0) {
        {
            std::lock_guard<std::mutex> lock(jobMutex);
            if (onDownloaded) onDownloaded();
        }
        r = http->CheckDownloadFile(info);
    }
    if (r >= 0) {
        finished = true;
        return;
    }
    // During destruction a failure is neither sent to the launcher nor passed to onError.
    if (closing) return;
    vorn::SendStatusToLauncher("msg1:0");
    std::lock_guard<std::mutex> lock(jobMutex);
    if (onError) onError(r);
}
