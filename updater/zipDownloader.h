// The update archive's download job plus its install step.
#pragma once

#include <string>

#include "CmdLineParser.h"
#include "Downloader.h"

class ZipDownloader : public Downloader {
public:
    explicit ZipDownloader(const ZipDwCfg& cfg);
    ~ZipDownloader() override;

    // Consistent copy of the progress record.
    DownloadInfo GetDownloadInfo();
    // Ends the client, unpacks a forced update, starts the launcher. UI thread.
    void DoInstall() override;

    ZipDwCfg cfg;
    std::string pageCallParam;  // replaced by the "CU_" pipe under jobMutex
};

// One unpack attempt of the archive into its folder through zlib.dll.
class ZipInstaller {
public:
    ZipInstaller(const std::string& zipPath, const std::string& unzipFolder);
    // True once the folder exists and the whole archive was written into it.
    bool Run();
    // False when zlib.dll or its export is missing, or the extraction failed or refused an entry.
    bool Extract();

private:
    std::string zipPath_;
    std::string unzipFolder_;
};

// Creates the folder and its missing parents; an existing folder is no failure.
bool TryCreateDirectories(const std::wstring& path);
