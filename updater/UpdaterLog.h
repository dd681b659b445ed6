// The updater's log file: one file per start under
// %LOCALAPPDATA%\tevr\log\<CacheName>\Updater, written through easylogging++'s
// logger "default" (LOG(INFO) << ..., LOG(ERROR) << ...; safe from any thread).
// UpdaterLog.cpp holds the library's storage (INITIALIZE_EASYLOGGINGPP): programs
// linking updater_core must not define it again.
#pragma once

#include <string>

#include <easylogging++.h>

// Creates the folder, names the file and configures the logger "default".
void InitUpdaterLog();

// The log folder this process uses (ANSI, without trailing backslash); filled by
// InitUpdaterLog.
std::string UpdaterLogFolder();

// The file the logger "default" writes to (empty before InitUpdaterLog).
std::string UpdaterLogFile();
