/*
 * A queued log writer and its helpers: any thread formats a line and hands it to
 * SimpleLogger::Write, which only appends it to a queue under queue_mutex_, and the one writer
 * thread that Start begins opens the file and writes the queue in order. Lines written before
 * Start wait in the queue, behind the header the constructor puts first. Stop wakes the writer,
 * which writes what remains and ends. Once a write fails or the writer ends, writer_ended_ makes
 * Write drop every further line. LogPrintf and LogMessage build lines in the shape the header
 * describes.
 */
#include "SimpleLogger.h"

#include <shlobj.h>

#include <cerrno>
#include <cstdarg>
#include <ctime>

#include "text_codepage.h"

// Set by the module while its logger lives; LogMessage::Flush drops its line while this is null.
std::atomic<SimpleLogger*> process_logger{nullptr};

namespace {

const char* const kSeverityNames[] = {"INFO", "WARNING", "ERROR", "FATAL"};

constexpr int64_t kPurgeAgeUs = 604800000000LL;  // seven days

std::wstring Widen(const std::string& utf8) { return qb::CodePageToWide(utf8, CP_UTF8); }
std::string Narrow(const std::wstring& wide) { return qb::WideToCodePage(wide, CP_UTF8); }

// Formats into 512 bytes. vsnprintf returns the full length, so longer output is cut to 511
// characters. An encoding error gives an empty string.
std::string Printf(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
std::string Printf(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n < 0) return std::string();
    return std::string(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

}  // namespace

// ---- helpers ---------------------------------------------------------------

std::string BaseNameOf(const char* path) {
    // A forward slash is looked for first, so a\b/c gives c but a/b\c gives b\c; a path with
    // neither comes back whole.
    if (!path) return std::string();
    const char* slash = strrchr(path, '/');
    if (slash) return slash + 1;
    const char* backslash = strrchr(path, '\\');
    return backslash ? backslash + 1 : path;
}

std::string GetHostExeName() {
    wchar_t buf[MAX_PATH];
    // A path of MAX_PATH characters or more may have been cut, so it gives an empty name, as a
    // failure does.
    DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::string();
    std::string path = Narrow(std::wstring(buf, n));
    return BaseNameOf(path.c_str());
}

std::string GetMachineName() {
    // Sixteen bytes hold a NetBIOS name and its terminator; a longer name makes the call fail and
    // the name empty. On success, size counts the characters without the terminator.
    char buf[16];
    DWORD size = sizeof buf;
    if (!::GetComputerNameA(buf, &size)) return std::string();
    return std::string(buf, size);
}

void FormatLogTime(std::string* out) {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    char date[64] = "";
    char time[64] = "";
    ::GetDateFormatA(LOCALE_SYSTEM_DEFAULT, 0, &now, "MM dd yyyy", date, sizeof date);
    ::GetTimeFormatA(LOCALE_SYSTEM_DEFAULT, 0, &now, "HH':'mm':'ss", time, sizeof time);
    *out = std::string(date) + " " + time;
}

// With local_appdata C:\Data, word delkppapi and exe_name host.exe, the result is
// C:\Data\tevr\log\delkppapi\host.exe\. Without local_appdata, the current directory takes its
// place with no tevr\log part. An empty exe_name adds no last level.
std::string BuildLogFolder(const std::string& local_appdata, const std::string& current_dir,
                           const std::string& word, const std::string& exe_name) {
    std::string folder;
    if (!local_appdata.empty()) {
        folder = local_appdata;
        if (folder.back() != '\\') folder += '\\';
        folder += "tevr\\log\\";
    } else {
        folder = current_dir;
        if (folder.empty() || folder.back() != '\\') folder += '\\';
    }
    folder += word + "\\";
    if (!exe_name.empty()) folder += exe_name + "\\";
    return folder;
}

void GetLogFolder(std::string* folder, const std::string& word, const std::string& exe_name) {
    std::string appdata;
    wchar_t buf[MAX_PATH];
    // CSIDL_FLAG_CREATE has the folder made when it is missing; the current directory is asked
    // only when this yields nothing.
    if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                     SHGFP_TYPE_CURRENT, buf)))
        appdata = Narrow(buf);
    std::string current;
    if (appdata.empty()) {
        DWORD n = ::GetCurrentDirectoryW(MAX_PATH, buf);
        if (n > 0 && n < MAX_PATH) current = Narrow(std::wstring(buf, n));
    }
    *folder = BuildLogFolder(appdata, current, word, exe_name);
}

// now_us is in the same unit as the entries' written times, so a caller can purge as of any
// moment.
void PurgeOldLogsAt(const std::string& folder, int64_t now_us) {
    std::wstring dir = Widen(folder);
    if (dir.empty()) return;
    DWORD attributes = ::GetFileAttributesW(dir.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW((dir + L"*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = entry.cFileName;
        // The listing includes the folder itself and its parent, which must be skipped; nothing
        // below a subfolder is visited.
        if (name == L"." || name == L"..") continue;
        ULARGE_INTEGER written;
        written.LowPart = entry.ftLastWriteTime.dwLowDateTime;
        written.HighPart = entry.ftLastWriteTime.dwHighDateTime;
        // FILETIME counts 100-nanosecond ticks, so dividing by ten gives microseconds, the unit of
        // kPurgeAgeUs. An entry exactly that old stays, since only a larger age is purged.
        const int64_t written_us = static_cast<int64_t>(written.QuadPart / 10);
        if (now_us - written_us <= kPurgeAgeUs) continue;
        // Failures (in use, read-only, a folder not empty) leave the entry.
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ::RemoveDirectoryW((dir + name).c_str());
        else
            ::DeleteFileW((dir + name).c_str());
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
}

void PurgeOldLogs(const std::string& folder) {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER value;
    value.LowPart = now.dwLowDateTime;
    value.HighPart = now.dwHighDateTime;
    PurgeOldLogsAt(folder, static_cast<int64_t>(value.QuadPart / 10));
}

std::string LogFileName(const std::string& folder, const SYSTEMTIME& t, unsigned long thread_id,
                        const std::string& machine) {
    return folder + "/" +
           Printf("%d-%2d-%2d_%2d-%2d-%2d_Pid_%lu_", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond, thread_id) +
           machine + ".log";
}

// Queued first in every file, it spells out the line shape that LogPrintf and LogMessage produce.
std::string LogFileHeader(const SYSTEMTIME& t, const std::string& machine) {
    return Printf("Log file created at: %d/%2d/%2d %2d:%2d:%2d\n", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond) +
           "Running on machine: " + (machine.empty() ? std::string("(unknown)") : machine) + "\n" +
           "Log line format: [IWEF]|mm dd yyyy hh:mm:ss|threadid|file:line|fuction:msg\n\n";
}

// ---- SimpleLogger ----------------------------------------------------------

SimpleLogger::SimpleLogger(const std::string& machine_name, int32_t max_bytes)
    : max_bytes_(max_bytes), machine_name_(machine_name) {
    // The header is queued before Start so that it precedes any line. stopped_ stays true until
    // Start, which lets Stop and the destructor return at once for a logger that was never
    // started.
    if (machine_name_.empty()) machine_name_ = GetMachineName();
    QueueHeader();
    stopped_ = true;
}

// Stop makes a started writer close its file, so file_ is normally already null here.
SimpleLogger::~SimpleLogger() {
    Stop();
    if (file_) {
        fclose(file_);
        file_ = nullptr;
    }
}

void SimpleLogger::QueueHeader() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    queue_.push_front(LogFileHeader(now, machine_name_));
}

void SimpleLogger::Start(const std::string& folder) {
    if (writer_.joinable()) return;  // one writer per logger
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    file_name_ = LogFileName(folder, now, ::GetCurrentThreadId(), machine_name_);
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        flush_each_line_ = true;
        stopped_ = false;
    }
    // Joinable rather than detached: Stop waits for it even before it has begun,
    // and it has left the library's code when Stop returns.
    writer_ = std::thread(&SimpleLogger::Run, this);
}

void SimpleLogger::Write(const std::string& text) {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // Before Start the line only waits. After the writer has ended the line is dropped, so the
    // queue cannot grow without bound.
    if (writer_ended_) return;
    queue_.push_back(text);
    queue_cond_.notify_one();
}

void SimpleLogger::Stop() {
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        // A second Stop, or a Stop on a logger never started, returns here.
        if (stopped_ && !writer_.joinable()) return;
        stopped_ = true;
        queue_cond_.notify_all();
    }
    // The join happens outside the lock, because the writer needs that lock to drain the queue.
    if (writer_.joinable()) writer_.join();
}

bool SimpleLogger::writer_ended() {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    return writer_ended_;
}

size_t SimpleLogger::queued_lines() {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    return queue_.size();
}

// A line that would take the file past max_bytes_ (when that is positive) is refused whole, as is
// any line when the file did not open; either refusal ends the writer.
bool SimpleLogger::WriteLine(const std::string& line) {
    if (max_bytes_ > 0 &&
        static_cast<int64_t>(written_bytes_) + static_cast<int64_t>(line.size()) > max_bytes_)
        return false;
    if (!file_) return false;
    int n = fprintf(file_, "%s", line.c_str());
    if (flush_each_line_) fflush(file_);
    if (n <= 0) return false;
    written_bytes_ += n;
    fflush(file_);
    return true;
}

// The file is opened on the writer thread in append mode; a failed open shows up at the first
// WriteLine, which ends the writer.
void SimpleLogger::Run() {
    if (!file_) {
        std::wstring path = Widen(file_name_);
        if (!path.empty()) file_ = _wfopen(path.c_str(), L"at+");
    }
    std::unique_lock<std::mutex> lock(queue_mutex_);
    for (;;) {
        queue_cond_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
        // On stop the queue is drained before the writer leaves, so lines written before Stop
        // reach the file unless a write fails.
        if (stopped_) {
            while (!queue_.empty()) {
                std::string line = std::move(queue_.front());
                queue_.pop_front();
                if (!WriteLine(line)) break;
            }
            break;
        }
        std::string line = std::move(queue_.front());
        queue_.pop_front();
        if (!WriteLine(line)) break;
    }
    // Nothing reaches the file any more: drop what waits and refuse what comes.
    writer_ended_ = true;
    queue_.clear();
    lock.unlock();
    if (file_) {
        fclose(file_);
        file_ = nullptr;
    }
}

// ---- log calls -------------------------------------------------------------

void LogPrintf(SimpleLogger* logger, const char* severity, const char* path, int line,
               const char* function, const char* format, ...) {
    if (!logger) return;
    char message[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (n < 0) message[0] = '\0';
    std::string time;
    FormatLogTime(&time);
    const char letter = (severity && *severity) ? *severity : kSeverityNames[0][0];
    std::string text;
    text.reserve(64 + strlen(message));
    text += letter;
    text += "|" + time + "|" + Printf("%5lu", ::GetCurrentThreadId()) + "|" + BaseNameOf(path) + ":" +
            std::to_string(line) + "|" + (function ? function : "") + ":" + message + "\n";
    logger->Write(text);
}

// The stream writes into text but only into its first kStreamArea bytes, so Flush always has room
// to add a newline and a terminator.
struct LogMessage::LogMessageData {
    static constexpr size_t kTextArea = 3001;
    static constexpr size_t kStreamArea = 2998;

    LogMessageData() : buf(text, kStreamArea), stream(&buf) {}

    int saved_errno = 0;
    char text[kTextArea];
    BaseLogging::LogStreamBuf buf;
    LogMessage::LogStream stream;
    int severity = 0;
    int line = 0;
    time_t timestamp = 0;
    struct tm local = {};
    size_t prefix_length = 0;
    size_t text_length = 0;
    std::string base_name;
    std::string full_path;
};

LogMessage::LogMessage(const char* path, int line, const char* function) : data_(new LogMessageData) {
    // errno is saved before this constructor's own library calls can change it; Flush restores it.
    data_->saved_errno = errno;
    data_->line = line;
    data_->timestamp = time(nullptr);
    localtime_s(&data_->local, &data_->timestamp);
    data_->full_path = path ? path : "";
    data_->base_name = BaseNameOf(path);
    const struct tm& t = data_->local;
    char prefix[128];
    // Every message carries the first severity name's letter. prefix_length then records where the
    // message text begins.
    snprintf(prefix, sizeof prefix, "%c|%02d %02d %04d %02d:%02d:%02d|%5lu|", kSeverityNames[0][0],
             t.tm_mon + 1, t.tm_mday, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec,
             ::GetCurrentThreadId());
    data_->stream << prefix << data_->base_name << ':' << line << '|' << (function ? function : "")
                  << ':';
    data_->prefix_length = data_->buf.used();
}

LogMessage::~LogMessage() {
    Flush();
    delete data_;
}

std::ostream& LogMessage::stream() { return data_->stream; }

void LogMessage::Flush() {
    size_t length = data_->buf.used();
    // An empty text, or one not ending in a newline, gets a newline; the length that is sent
    // leaves out the terminator.
    if (length == 0 || data_->text[length - 1] != '\n') data_->text[length++] = '\n';
    data_->text[length] = '\0';
    data_->text_length = length + 1;
    if (SimpleLogger* logger = process_logger.load()) logger->Write(std::string(data_->text, length));
    // A saved errno of zero leaves errno as the logging calls left it.
    if (data_->saved_errno != 0) errno = data_->saved_errno;
}
