// The plug-in's log file: names, header, line formats, cuts, the cap, Stop and the purge.
#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "SimpleLogger.h"
#include "text_codepage.h"

namespace fs = std::filesystem;

namespace {

// Only the date and time fields are set; the weekday and milliseconds stay zero.
SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
    SYSTEMTIME t = {};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    return t;
}

// A fresh folder under the temp folder, removed afterwards.
class TempFolder {
public:
    // The name joins the process id with a counter shared by every TempFolder, so folders made in
    // one run never collide, and remove_all first clears anything left under the same name by an
    // earlier run.
    TempFolder() {
        wchar_t base[MAX_PATH];
        ::GetTempPathW(MAX_PATH, base);
        path_ = fs::path(base) / (L"plavexlog_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                                  std::to_wstring(counter_++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    // The error_code overload of remove_all keeps a failed removal from throwing out of the
    // destructor.
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // UTF-8 text with the trailing backslash, as the logger gets its folder.
    std::string utf8() const { return qb::WideToCodePage(path_.wstring() + L"\\", CP_UTF8); }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

// The UTF-8 path is widened before opening, so folders with non-ASCII names still open, and binary
// mode keeps every CR LF as it is on disk so Lines can check them.
std::string ReadFile(const std::string& utf8_path) {
    std::ifstream in(fs::path(qb::CodePageToWide(utf8_path, CP_UTF8)), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file's lines: every line end on disk is CR LF.
std::vector<std::string> Lines(const std::string& content) {
    // Splits only on CR LF: "a\r\nb\r\n" gives {"a", "b"} with start ending at 6, the content
    // size. Empty content gives no lines.
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = content.find("\r\n", start);
        if (end == std::string::npos) break;
        lines.push_back(content.substr(start, end - start));
        start = end + 2;
    }
    // Text after the last CR LF is reported as a failure rather than returned as a line, so a
    // missing final line end is caught.
    EXPECT_EQ(start, content.size()) << "text after the last line end";
    return lines;
}

// Runs a started logger as the process logger for the test's duration.
class ProcessLogger {
public:
    // Sets the global process_logger, and the destructor clears it, so the tests end this scope
    // before calling Stop on the logger.
    ProcessLogger(SimpleLogger* logger) { process_logger = logger; }
    ~ProcessLogger() { process_logger = nullptr; }
};

// The header's three newline-ended lines plus its closing extra newline read back as four lines,
// the last one empty.
constexpr size_t kHeaderLines = 4;  // three lines and an empty one

}  // namespace

TEST(LoggerNames, FileNameAndHeaderPadFieldsWithBlanks) {
    const SYSTEMTIME t = Time(2018, 3, 27, 4, 17, 5);
    // Each field after the year is padded to width two with a blank: month 3 becomes " 3" and
    // second 5 becomes " 5". The folder is joined with "/" even when it already ends in a
    // backslash.
    EXPECT_EQ(LogFileName("C:\\logs\\", t, 1234, "PC1"), "C:\\logs\\/2018- 3-27_ 4-17- 5_Pid_1234_PC1.log");
    EXPECT_EQ(LogFileName("F", t, 1234, ""), "F/2018- 3-27_ 4-17- 5_Pid_1234_.log");
    EXPECT_EQ(LogFileName("F", Time(2026, 12, 15, 23, 59, 58), 7, "X"), "F/2026-12-15_23-59-58_Pid_7_X.log");

    EXPECT_EQ(LogFileHeader(t, "PC1"),
              "Log file created at: 2018/ 3/27  4:17: 5\n"
              "Running on machine: PC1\n"
              "Log line format: [IWEF]|mm dd yyyy hh:mm:ss|threadid|file:line|fuction:msg\n\n");
    // An empty machine name is shown as "(unknown)".
    EXPECT_NE(LogFileHeader(t, "").find("Running on machine: (unknown)\n"), std::string::npos);
}

TEST(LoggerNames, BaseNameAndFolder) {
    struct Case {
        const char* path;
        const char* base;
    } cases[] = {
        {"C:\\src\\videoplugin\\MediaPlayer.cpp", "MediaPlayer.cpp"},
        {"/work/videoplugin/MediaPlayer.cpp", "MediaPlayer.cpp"},
        {"a\\b/c", "c"},
        {"a/b\\c", "b\\c"},
        {"plain.cpp", "plain.cpp"},
    };
    // As the cases show, a "/" is cut at ahead of any backslash: "a/b\\c" keeps "b\\c". A
    // backslash is used only when there is no slash.
    for (const Case& c : cases) EXPECT_EQ(BaseNameOf(c.path), c.base) << c.path;

    // A non-empty first argument puts tevr\\log under it. An empty one falls back to the second
    // folder, with no doubled backslash after "C:\\". An empty exe name drops its level.
    EXPECT_EQ(BuildLogFolder("C:\\users\\u\\AppData\\Local", "C:\\work", "delkppapi", "host.exe"),
              "C:\\users\\u\\AppData\\Local\\tevr\\log\\delkppapi\\host.exe\\");
    EXPECT_EQ(BuildLogFolder("", "C:\\work", "delkppapi", "host.exe"), "C:\\work\\delkppapi\\host.exe\\");
    EXPECT_EQ(BuildLogFolder("", "C:\\", "delkppapi", "host.exe"), "C:\\delkppapi\\host.exe\\");
    EXPECT_EQ(BuildLogFolder("", "C:\\work", "delkppapi", ""), "C:\\work\\delkppapi\\");

    std::string folder;
    // The real folder comes from the environment, so only its tail is matched, case-insensitively.
    GetLogFolder(&folder, "delkppapi", GetHostExeName());
    EXPECT_EQ(GetHostExeName(), "plavex_logger_tests.exe");
    EXPECT_TRUE(std::regex_match(folder, std::regex(R"(.*\\AppData\\Local\\tevr\\log\\delkppapi\\plavex_logger_tests\.exe\\)",
                                                    std::regex::icase)))
        << folder;

    std::string time;
    FormatLogTime(&time);
    // The clock text is zero-padded: two digits for month, day and time fields and four for the
    // year.
    EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d\d \d\d \d{4} \d\d:\d\d:\d\d)"))) << time;
}

TEST(LoggerFile, HeaderThenBothLineFormatsWithTheirCuts) {
    TempFolder dir;
    SimpleLogger logger("PC1");
    logger.Start(dir.utf8());
    const std::string name = logger.file_name();
    {
        ProcessLogger active(&logger);
        // Expected results, in order. The printf form cuts its message at 1023 characters. A
        // printf message ending in a line end leaves an extra empty line. A stream message's line
        // end is dropped. A stream line is cut at 2998 characters in all. Writing a line leaves
        // errno unchanged.
        PLAVEX_LOG("INFO", "MediaPlayerInstance::PlayAV", "Enter, userid:%s, instance id:%d", "1234", 3);
        PLAVEX_LOG("WARNING", "MediaPlayerInstance::Render", "media player is not playing. embed id:%s\n", "e1");
        PLAVEX_LOG("ERROR", "F", "%s", std::string(2000, 'p').c_str());
        PLAVEX_STREAM("MediaPlayerModule::MediaPlayerModule") << "CREAT GLOBAL MODULE " << 42;
        PLAVEX_STREAM("S") << "ends with a line end\n";
        PLAVEX_STREAM("S") << std::string(5000, 's');
        errno = 7;
        PLAVEX_STREAM("S") << "keeps errno";
        EXPECT_EQ(errno, 7);
    }
    logger.Stop();

    EXPECT_TRUE(std::regex_match(name, std::regex(R"(.*\\/\d{4}-[ \d]\d-[ \d]\d_[ \d]\d-[ \d]\d-[ \d]\d_Pid_)" +
                                                  std::to_string(::GetCurrentThreadId()) + "_PC1\\.log")))
        << name;
    const std::vector<std::string> lines = Lines(ReadFile(name));
    ASSERT_EQ(lines.size(), kHeaderLines + 8);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(Log file created at: \d{4}/[ \d]\d/[ \d]\d [ \d]\d:[ \d]\d:[ \d]\d)")))
        << lines[0];
    EXPECT_EQ(lines[1], "Running on machine: PC1");
    EXPECT_EQ(lines[2], "Log line format: [IWEF]|mm dd yyyy hh:mm:ss|threadid|file:line|fuction:msg");
    EXPECT_EQ(lines[3], "");

    char tid[16];
    // The thread id is written right-aligned in five columns, so it is formatted the same way here
    // before being put into the pattern.
    snprintf(tid, sizeof tid, "%5lu", ::GetCurrentThreadId());
    // The shared middle of every body line: the "|"-separated time, thread id and this file's base
    // name with its line number, matched after the level letter.
    const std::string head = std::string(R"(\|\d\d \d\d \d{4} \d\d:\d\d:\d\d\|)") + tid + R"(\|logger_test\.cpp:\d+\|)";
    const std::vector<std::string>& body = lines;
    size_t i = kHeaderLines;
    EXPECT_TRUE(std::regex_match(body[i], std::regex("I" + head + "MediaPlayerInstance::PlayAV:Enter, userid:1234, instance id:3")))
        << body[i];
    ++i;
    EXPECT_TRUE(std::regex_match(body[i], std::regex("W" + head + "MediaPlayerInstance::Render:media player is not playing. embed id:e1")))
        << body[i];
    EXPECT_EQ(body[++i], "") << "a message ending in a line end leaves an empty line";
    ++i;
    // 2000 characters go in, but only 1023 'p's may follow "F:".
    EXPECT_TRUE(std::regex_match(body[i], std::regex("E" + head + "F:p{1023}"))) << body[i].substr(0, 80);
    ++i;
    EXPECT_TRUE(std::regex_match(body[i], std::regex("I" + head + "MediaPlayerModule::MediaPlayerModule:CREAT GLOBAL MODULE 42")))
        << body[i];
    ++i;
    EXPECT_TRUE(std::regex_match(body[i], std::regex("I" + head + "S:ends with a line end"))) << body[i];
    ++i;
    // The count covers the whole line, prefix included, not just the message.
    EXPECT_EQ(body[i].size(), 2998u) << "a stream line is cut at 2998 characters";
    EXPECT_TRUE(std::regex_match(body[i], std::regex("I" + head + "S:s+")));
    ++i;
    EXPECT_TRUE(std::regex_match(body[i], std::regex("I" + head + "S:keeps errno"))) << body[i];
}

TEST(LoggerFile, StreamLineTimeIsZeroPadded) {
    TempFolder dir;
    SimpleLogger logger("PC1");
    logger.Start(dir.utf8());
    {
        ProcessLogger active(&logger);
        PLAVEX_STREAM("F") << "x";
    }
    logger.Stop();
    const std::vector<std::string> lines = Lines(ReadFile(logger.file_name()));
    ASSERT_EQ(lines.size(), kHeaderLines + 1);
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    char year[8];
    snprintf(year, sizeof year, " %04d ", now.wYear);
    // Offset 7 skips "I|mm dd", so the six characters taken are " yyyy ", with the year padded to
    // four digits.
    EXPECT_EQ(lines[4].substr(1 + 1 + 5, 6), year) << lines[4];
}

TEST(LoggerFile, CapEndsTheWriterAtTheFirstLineThatWouldPassIt) {
    // The cap is set to the header size plus 10, so only ten more characters fit.
    const size_t header = LogFileHeader(Time(2018, 3, 27, 4, 17, 5), "PC1").size();
    struct Case {
        size_t line_length;
        bool written;
    } cases[] = {{10, true}, {11, false}};
    for (const Case& c : cases) {
        TempFolder dir;
        SimpleLogger logger("PC1", static_cast<int32_t>(header + 10));
        logger.Start(dir.utf8());
        logger.Write(std::string(c.line_length - 1, 'a') + "\n");
        logger.Write("later\n");
        // Lines after the writer ended are dropped, not kept.
        for (int i = 0; i < 2000 && !logger.writer_ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(logger.writer_ended());
        // Writes after the writer ended must not pile up in the queue.
        for (int i = 0; i < 1000; ++i) logger.Write("dropped\n");
        EXPECT_EQ(logger.queued_lines(), 0u);
        logger.Stop();
        // A second Stop must do nothing harmful.
        logger.Stop();

        const std::vector<std::string> lines = Lines(ReadFile(logger.file_name()));
        ASSERT_EQ(lines.size(), kHeaderLines + (c.written ? 1 : 0)) << c.line_length;
        if (c.written) {
            EXPECT_EQ(lines.back(), std::string(9, 'a'));
        }
    }
}

TEST(LoggerLifecycle, StopWaitsForAWriterThatHasNotBegun) {
    // Twenty rounds vary how far the writer thread has got when Stop is called right after Start.
    for (int round = 0; round < 20; ++round) {
        TempFolder dir;
        SimpleLogger logger("PC1");
        logger.Stop();  // before Start: nothing to wait for
        logger.Start(dir.utf8());
        logger.Write("one\n");
        logger.Stop();
        EXPECT_TRUE(logger.writer_ended());
        logger.Write("after stop\n");
        // After Stop, a Write is dropped instead of queued.
        EXPECT_EQ(logger.queued_lines(), 0u);
        const std::vector<std::string> lines = Lines(ReadFile(logger.file_name()));
        ASSERT_EQ(lines.size(), kHeaderLines + 1);
        EXPECT_EQ(lines.back(), "one");
    }
}

TEST(LoggerLifecycle, UnopenableFileEndsTheWriter) {
    TempFolder dir;
    SimpleLogger logger("PC1");
    // The subfolder does not exist, so the file cannot open. Start does not create the folder, and
    // no file appears.
    logger.Start(dir.utf8() + "missing\\");
    for (int i = 0; i < 2000 && !logger.writer_ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(logger.writer_ended());
    logger.Stop();
    EXPECT_FALSE(fs::exists(qb::CodePageToWide(logger.file_name(), CP_UTF8)));
}

namespace {

// A FILETIME counts 100-nanosecond units in two 32-bit halves. Joining them and dividing by 10
// gives microseconds.
int64_t FileTimeUs(const FILETIME& ft) {
    ULARGE_INTEGER v;
    v.LowPart = ft.dwLowDateTime;
    v.HighPart = ft.dwHighDateTime;
    return static_cast<int64_t>(v.QuadPart / 10);
}

void SetModified(const fs::path& path, int64_t us) {
    // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open folders as well as files, so the folder
    // entries get their times set too.
    HANDLE h = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    ULARGE_INTEGER v;
    v.QuadPart = static_cast<ULONGLONG>(us) * 10;
    FILETIME ft;
    ft.dwLowDateTime = v.LowPart;
    ft.dwHighDateTime = v.HighPart;
    // Only the last-write time is changed; the null arguments leave the creation and access times
    // alone.
    EXPECT_TRUE(::SetFileTime(h, nullptr, nullptr, &ft));
    ::CloseHandle(h);
}

}  // namespace

TEST(LoggerPurge, SevenDaysToTheMicrosecond) {
    TempFolder dir;
    FILETIME nowFt;
    ::GetSystemTimeAsFileTime(&nowFt);
    const int64_t now = FileTimeUs(nowFt);
    // Seven days in microseconds: 7 × 86400 × 1,000,000.
    const int64_t week = 604800000000LL;
    struct Entry {
        const wchar_t* name;
        bool folder;
        int64_t age_us;
        bool kept;
    } entries[] = {
        {L"exactly_seven_days.log", false, week, true},
        {L"a_microsecond_older.log", false, week + 1, false},
        {L"fresh.log", false, 0, true},
        {L"old_empty_folder", true, week + 1000000, false},
        {L"old_folder_with_content", true, week + 1000000, true},
    };
    for (const Entry& e : entries) {
        const fs::path p = dir.path() / e.name;
        if (e.folder) {
            fs::create_directory(p);
            // The inner file gets the current time, and its folder's time is set afterwards by
            // SetModified.
            if (std::wstring(e.name) == L"old_folder_with_content") std::ofstream(p / "inner.log") << "x";
        } else {
            std::ofstream(p) << "x";
        }
        SetModified(p, now - e.age_us);
    }
    // Passing now explicitly pins the boundary, so the week-old and week-plus-one entries are
    // judged against the same instant they were stamped from.
    PurgeOldLogsAt(dir.utf8(), now);
    for (const Entry& e : entries) EXPECT_EQ(fs::exists(dir.path() / e.name), e.kept) << fs::path(e.name);

    PurgeOldLogs(dir.utf8() + "not_there\\");  // a missing folder is no error
}
