#include "UpdaterLog.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <vector>

#include "ConfigParser.h"

INITIALIZE_EASYLOGGINGPP

namespace {

constexpr size_t kAnsiPathSize = 260;

std::string LocalAppDataA() {
    char path[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path)))
        return std::string();
    return path;
}

// "<folder>\YYYY-MM-DD_hh-mm-ss.log" for the local time of now.
std::string LogFileName(const std::string& folder) {
    SYSTEMTIME t = {};
    ::GetLocalTime(&t);
    char name[32] = {};
    std::snprintf(name, sizeof name, "\\%04d-%02d-%02d_%02d-%02d-%02d.log", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond);
    return folder + name;
}

// The log folder and its parents below the local application-data folder, outermost first.
// A CacheName that is not a plain name drops out like a missing one; `refused` gets it.
std::vector<std::string> LogFolderLevels(std::string* refused = nullptr) {
    const std::string cacheName = GetCacheName(ConfigParser::Instance(), refused);
    std::vector<std::string> levels;
    std::string folder = LocalAppDataA();
    for (const std::string& name : {std::string("tevr"), std::string("log"), cacheName, std::string("Updater")}) {
        folder += "\\" + name;
        levels.push_back(folder);
    }
    return levels;
}

}  // namespace

std::string UpdaterLogFolder() { return LogFolderLevels().back(); }

void InitUpdaterLog() {
    // Each level is created in turn; an existing or uncreatable folder is no failure.
    std::string refusedCacheName;
    const std::vector<std::string> levels = LogFolderLevels(&refusedCacheName);
    for (const std::string& level : levels) ::CreateDirectoryA(level.c_str(), nullptr);
    const std::string& folder = levels.back();

    std::string fileName = LogFileName(folder);

    el::Configurations conf;
    conf.setToDefault();
    // A GUI program has no console to write to: lines go to the file only.
    conf.setGlobally(el::ConfigurationType::ToStandardOutput, "false");
    if (fileName.size() < kAnsiPathSize) {
        conf.setGlobally(el::ConfigurationType::ToFile, "true");
        conf.setGlobally(el::ConfigurationType::Filename, fileName);
    } else {
        // An ANSI path that long cannot be opened: the lines are dropped.
        conf.setGlobally(el::ConfigurationType::ToFile, "false");
    }
    el::Loggers::reconfigureLogger("default", conf);
    el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Format, "%datetime|%fbase|%line|%level : %msg");
    if (!refusedCacheName.empty())
        LOG(ERROR) << "CacheName is not a plain name, ignored: " << refusedCacheName;
}

std::string UpdaterLogFile() {
    el::Logger* logger = el::Loggers::getLogger("default", false);
    if (logger == nullptr) return std::string();
    return logger->typedConfigurations()->filename(el::Level::Info);
}
