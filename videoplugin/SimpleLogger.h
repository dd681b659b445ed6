// The plug-in's log file: one file per process, appended by one writer thread.
// Log calls only format into a bounded buffer and queue the line.
//
//   PLAVEX_LOG("INFO", "MediaPlayerInstance::PlayAV", "Enter, userid:%s", id.c_str());
//   PLAVEX_STREAM("MediaPlayerInstance::DrawRGB") << "need reset view,embed id:" << embed_id_;
//
// Both log nothing while no process logger exists.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <list>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

class SimpleLogger {
public:
    static constexpr int32_t kDefaultMaxBytes = 10000000;

    // Queues the file header (local time now, `machine_name`, or the computer's
    // name when empty). `max_bytes` 0 or less means no cap.
    explicit SimpleLogger(const std::string& machine_name = std::string(),
                          int32_t max_bytes = kDefaultMaxBytes);
    ~SimpleLogger();
    SimpleLogger(const SimpleLogger&) = delete;
    SimpleLogger& operator=(const SimpleLogger&) = delete;

    // Fixes the file name in `folder` (UTF-8) and launches the writer.
    void Start(const std::string& folder);
    // Queues one line; dropped once the writer has ended.
    void Write(const std::string& text);
    // Ends the writer after it wrote what is queued, and waits until it has left.
    void Stop();

    const std::string& file_name() const { return file_name_; }
    // The writer has ended (Stop, the cap, a file that did not open).
    bool writer_ended();
    size_t queued_lines();

private:
    void Run();
    bool WriteLine(const std::string& line);  // false: the writer ends
    void QueueHeader();

    std::string file_name_;
    FILE* file_ = nullptr;
    int32_t max_bytes_;
    int32_t written_bytes_ = 0;
    bool stopped_ = true;
    std::mutex queue_mutex_;
    std::condition_variable queue_cond_;
    std::list<std::string> queue_;
    bool writer_ended_ = false;  // set by the writer as it leaves; later lines are dropped
    std::thread writer_;
    bool flush_each_line_ = false;
    std::string machine_name_;
};

// The process logger: set by the module's constructor, cleared by its destructor.
extern std::atomic<SimpleLogger*> process_logger;

// printf-style line: severity "INFO", "WARNING" or "ERROR"; the message is cut
// at 1023 characters.
void LogPrintf(SimpleLogger* logger, const char* severity, const char* path, int line,
               const char* function, const char* format, ...)
    __attribute__((format(gnu_printf, 6, 7)));

namespace BaseLogging {
// Put area over the first 2998 characters of a line; what does not fit is
// dropped silently.
class LogStreamBuf : public std::streambuf {
public:
    LogStreamBuf(char* area, size_t size) { setp(area, area + size); }
    size_t used() const { return static_cast<size_t>(pptr() - pbase()); }

protected:
    int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
};
}  // namespace BaseLogging

// Stream-style line, always severity I, written when the object goes away.
class LogMessage {
public:
    class LogStream : public std::ostream {
    public:
        explicit LogStream(BaseLogging::LogStreamBuf* buf) : std::ostream(buf) {}
    };

    LogMessage(const char* path, int line, const char* function);
    ~LogMessage();
    LogMessage(const LogMessage&) = delete;
    LogMessage& operator=(const LogMessage&) = delete;

    std::ostream& stream();

private:
    struct LogMessageData;
    void Flush();
    LogMessageData* data_;
};

// Helpers of the logger, also used by the module.
std::string GetHostExeName();
std::string GetMachineName();
void FormatLogTime(std::string* out);
void GetLogFolder(std::string* folder, const std::string& word, const std::string& exe_name);
void PurgeOldLogs(const std::string& folder);

// The pieces above with their inputs given, so they can be checked for any
// time, thread or system answer.
std::string BaseNameOf(const char* path);
std::string LogFileName(const std::string& folder, const SYSTEMTIME& local, unsigned long thread_id,
                        const std::string& machine);
std::string LogFileHeader(const SYSTEMTIME& local, const std::string& machine);
// `local_appdata` empty: the folder lies under `current_dir`.
std::string BuildLogFolder(const std::string& local_appdata, const std::string& current_dir,
                           const std::string& word, const std::string& exe_name);
// Deletes the entries of `folder` last modified more than seven days before
// `now_us` (microseconds since 1601-01-01 UTC, the file-time epoch).
void PurgeOldLogsAt(const std::string& folder, int64_t now_us);

#define PLAVEX_LOG(severity, function, ...)                                              \
    do {                                                                                 \
        if (SimpleLogger* plavex_logger_ = process_logger.load())                        \
            LogPrintf(plavex_logger_, severity, __FILE__, __LINE__, function, __VA_ARGS__); \
    } while (0)

#define PLAVEX_STREAM(function)      \
    if (!process_logger.load()) {    \
    } else                           \
        LogMessage(__FILE__, __LINE__, function).stream()
