// The launcher's log: lines "[WUK][I][y-m-d h:m:s] text" (UTC) to the debugger
// output, then to standard error. No file.
//
//   LAUNCH_LOG_INFO << "class path: " << cpplog::NarrowForLog(progName);
//   cpplog::WriteWideToLog(LAUNCH_LOG_INFO, L"wide literal");
//
// The message is sent when the statement ends.
#pragma once

#include <cpplog.hpp>

#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace cpplog {

class RkStdLogger;
class RkDbgLogger;
// Recognised by the dispatch; no instance is ever made.
class RkFileLogger;

// Common base of the two sinks.
class RkFilteringLogger : public FilteringLogger {
public:
    using FilteringLogger::FilteringLogger;
};

// Debugger output, in chunks of at most 256 bytes.
class RkDbgLogger : public RkFilteringLogger {
public:
    RkDbgLogger();
};

// Standard error.
class RkStdLogger : public RkFilteringLogger {
public:
    RkStdLogger();
};

// The process-wide composite logger: hands every message to its registered sinks in
// registration order.
class RkLogger : public BaseLogger {
public:
    using Entry = std::variant<RkStdLogger*, RkDbgLogger*, RkFileLogger*>;

    RkLogger() = default;
    ~RkLogger() override;

    bool sendLogMessage(LogData* logData) override;

    void Register(RkStdLogger* sink);
    void Register(RkDbgLogger* sink);

private:
    RkStdLogger* stdSink_ = nullptr;
    RkDbgLogger* dbgSink_ = nullptr;
    RkFileLogger* fileSink_ = nullptr;
    bool stdEnabled_ = true;
    bool dbgEnabled_ = true;
    bool fileEnabled_ = true;
    std::vector<Entry> loggers_;
};

// Builds the process-wide logger on first use; RegisterDefaultLoggers adds the sinks.
RkLogger& InitLogging();
void RegisterDefaultLoggers();
// The process-wide logger with its sinks.
RkLogger& LauncherLogger();

// The tag that opens every line ("WUK").
const std::string& LogTag();

// One letter per level: T D I W E F, "O" for any other.
const char* LevelLetter(loglevel_t level);

// UTF-16 to the Simplified Chinese code page; empty when a character has no form there.
std::string NarrowForLog(const std::wstring& text);
std::string NarrowForLog(const wchar_t* text);

std::ostream& WriteWideToLog(std::ostream& stream, const wchar_t* literal);

}  // namespace cpplog

namespace n_log {

// A message with the launcher's line header.
class CustomLogMessage : public cpplog::LogMessage {
public:
    CustomLogMessage(const char* file, unsigned int line, cpplog::loglevel_t level, cpplog::BaseLogger& logger);

protected:
    void InitLogMessage() override;
};

}  // namespace n_log

#define LAUNCH_LOG(level) \
    n_log::CustomLogMessage(__FILE__, __LINE__, (level), cpplog::LauncherLogger()).getStream()
#define LAUNCH_LOG_INFO LAUNCH_LOG(cpplog::LL_INFO)
#define LAUNCH_LOG_ERROR LAUNCH_LOG(cpplog::LL_ERROR)
