/*
 * Builds one process-wide composite logger that forwards each message to a debugger-output sink
 * and then a standard-error sink. It also supplies the line header and the wide-to-narrow text
 * conversion used by log statements. A file-scope object forces the logger, its sinks and the tag
 * into existence during static initialization. CustomLogMessage writes the bracketed header when
 * constructed and records its length.
 */
#include "Logger.h"

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <vector>

namespace cpplog {

RkDbgLogger::RkDbgLogger() : RkFilteringLogger(LL_TRACE, new OutputDebugStringLogger()) {}

RkStdLogger::RkStdLogger() : RkFilteringLogger(LL_TRACE, new StdErrLogger()) {}

// Clearing drops only raw pointers; the sinks allocated in RegisterDefaultLoggers are never
// deleted.
RkLogger::~RkLogger() {
    // The sinks stay alive: a line written late at exit still finds them.
    loggers_.clear();
}

// Registering the same kind twice adds a second entry, so messages would reach it twice.
void RkLogger::Register(RkStdLogger* sink) {
    stdSink_ = sink;
    loggers_.emplace_back(sink);
}

void RkLogger::Register(RkDbgLogger* sink) {
    dbgSink_ = sink;
    loggers_.emplace_back(sink);
}

// Sinks run in registration order; after one returns false, the rest are skipped and false is
// returned.
bool RkLogger::sendLogMessage(LogData* logData) {
    bool result = true;
    try {
        for (const Entry& entry : loggers_) {
            BaseLogger* sink = nullptr;
            if (stdEnabled_ && std::holds_alternative<RkStdLogger*>(entry)) {
                sink = std::get<RkStdLogger*>(entry);
            } else if (dbgEnabled_ && std::holds_alternative<RkDbgLogger*>(entry)) {
                sink = std::get<RkDbgLogger*>(entry);
            } else if (fileEnabled_ && std::holds_alternative<RkFileLogger*>(entry)) {
                // No file logger exists in the launcher; such an entry is never registered.
                sink = nullptr;
            }
            if (sink == nullptr || !result) continue;
            result = sink->sendLogMessage(logData);
        }
    } catch (...) {
        // a throwing sink ends the dispatch with what was reached
    }
    return result;
}

RkLogger& InitLogging() {
    static RkLogger logger;
    return logger;
}

void RegisterDefaultLoggers() {
    // Created once for the process and never freed (see ~RkLogger).
    RkLogger& logger = InitLogging();
    logger.Register(new RkDbgLogger());
    logger.Register(new RkStdLogger());
}

RkLogger& LauncherLogger() {
    // A function-local static, so registration runs exactly once even when called from several
    // threads.
    static const bool registered = (InitLogging(), RegisterDefaultLoggers(), true);
    (void)registered;
    return InitLogging();
}

const std::string& LogTag() {
    static const std::string tag = "WUK";
    return tag;
}

const char* LevelLetter(loglevel_t level) {
    static const char* const letters[] = {"T", "D", "I", "W", "E", "F"};
    // The level indexes the table, e.g. level 2 gives "I" and 6 or above gives "O".
    return level < sizeof(letters) / sizeof(letters[0]) ? letters[level] : "O";
}

std::string NarrowForLog(const wchar_t* text) {
    if (text == nullptr) return std::string();
    const char* current = std::setlocale(LC_ALL, nullptr);
    // The name is copied because the next setlocale call may overwrite the returned string.
    std::string saved = current ? current : "C";
    // The locale is process-wide, so other threads converting text meanwhile see "chs" too.
    std::setlocale(LC_ALL, "chs");

    // Two bytes per wide character plus the NUL, e.g. 3 characters give 7 bytes; a failed
    // conversion leaves an empty result.
    size_t limit = 2 * std::wcslen(text) + 1;
    std::vector<char> buffer(limit, '\0');
    std::string result;
    if (std::wcstombs(buffer.data(), text, limit) != static_cast<size_t>(-1)) {
        buffer[limit - 1] = '\0';
        result = buffer.data();
    }
    std::setlocale(LC_ALL, saved.c_str());
    return result;
}

std::string NarrowForLog(const std::wstring& text) { return NarrowForLog(text.c_str()); }

std::ostream& WriteWideToLog(std::ostream& stream, const wchar_t* literal) {
    return stream << NarrowForLog(literal);
}

namespace {
// The logger and its sinks, then the tag, exist before the entry runs.
struct StaticSetup {
    StaticSetup() {
        LauncherLogger();
        LogTag();
    }
} staticSetup;
}  // namespace

}  // namespace cpplog

namespace n_log {

CustomLogMessage::CustomLogMessage(const char* file, unsigned int line, cpplog::loglevel_t level,
                                   cpplog::BaseLogger& logger)
    : cpplog::LogMessage(file, line, level, logger) {
    InitLogMessage();
}

void CustomLogMessage::InitLogMessage() {
    cpplog::LogData* d = data();
    const std::tm& t = d->utcTime;
    d->stream << "[" << cpplog::LogTag() << "][" << cpplog::LevelLetter(d->level) << "][" << (t.tm_year + 1900)
              << "-" << (t.tm_mon + 1) << "-" << t.tm_mday << " " << t.tm_hour << ":" << t.tm_min << ":"
              << t.tm_sec << "] ";
    // Marks where the message text starts after the header.
    d->headerLength = d->size();
}

}  // namespace n_log
