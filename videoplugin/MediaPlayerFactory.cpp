// MediaPlayerModule: the plug-in's module, one per process; owns the log file.
#include <filesystem>
#include <memory>

#include "MediaPlayerFactory.h"
#include "SimpleLogger.h"
#include "WinMediaPlayerImp.h"
#include "text_codepage.h"

// The constructor makes the log folder, purges its old entries, then starts the writer.
// process_logger is set before Start, so lines logged meanwhile wait in the logger's queue.
MediaPlayerModule::MediaPlayerModule() {
    const std::string exe_name = GetHostExeName();
    std::string folder;
    GetLogFolder(&folder, "delkppapi", exe_name);
    std::error_code ignored;  // a folder that cannot be made leaves the writer without a file
    std::filesystem::create_directories(std::filesystem::path(qb::CodePageToWide(folder, CP_UTF8)), ignored);
    PurgeOldLogs(folder);
    SimpleLogger* logger = new SimpleLogger();
    process_logger = logger;
    logger->Start(folder);
    const char* const fn = "MediaPlayerModule::MediaPlayerModule";
    PLAVEX_STREAM(fn) << "VERSION 1.0.2,build 2018.3.27.4.17,No flicker.";
    PLAVEX_STREAM(fn) << "CREAT GLOBAL MODULE";
}

// The writer is stopped, so it writes what is queued and then refuses further lines, before the
// shared pointer is cleared and the logger freed. A null pointer means there is nothing to undo.
MediaPlayerModule::~MediaPlayerModule() {
    SimpleLogger* logger = process_logger.load();
    if (!logger) return;
    PLAVEX_LOG("INFO", "MediaPlayerModule::~MediaPlayerModule", "Enter");
    logger->Stop();
    process_logger = nullptr;
    delete logger;
}

// Each embed element gets its own WinMediaPlayerInstanceImp.
pp::Instance* MediaPlayerModule::CreateInstance(PP_Instance instance) {
    PLAVEX_LOG("INFO", "MediaPlayerModule::CreateInstance", "Enter");
    return new WinMediaPlayerInstanceImp(instance);
}
