// A small header-only logging library: loggers, a level filter, a debugger-output
// and a standard-error logger, and the message that collects one line.
#pragma once

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <ostream>
#include <streambuf>

namespace cpplog {

typedef unsigned int loglevel_t;

const loglevel_t LL_TRACE = 0;
const loglevel_t LL_DEBUG = 1;
const loglevel_t LL_INFO = 2;
const loglevel_t LL_WARN = 3;
const loglevel_t LL_ERROR = 4;
const loglevel_t LL_FATAL = 5;

// Bytes one message can hold; text beyond them is dropped.
const size_t LOG_MESSAGE_MAX = 20000;

namespace helpers {

// A stream buffer over a fixed array; what does not fit is dropped.
class fixed_streambuf : public std::streambuf {
public:
    fixed_streambuf(char* buffer, size_t size) { setp(buffer, buffer + size); }
    size_t size() const { return static_cast<size_t>(pptr() - pbase()); }

protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
};

}  // namespace helpers

// Everything one message carries from its creation to the loggers.
struct LogData {
    LogData(loglevel_t lvl, const char* file, unsigned int ln)
        : streamBuffer(buffer, LOG_MESSAGE_MAX), stream(&streamBuffer), level(lvl), line(ln) {
        buffer[0] = '\0';
        buffer[LOG_MESSAGE_MAX] = '\0';
        const char* base = file ? file : "";
        for (const char* p = base; *p; ++p) {
            if (*p == '\\' || *p == '/') base = p + 1;
        }
        fileName = base;
        messageTime = std::time(nullptr);
        utcTime = {};
        gmtime_s(&utcTime, &messageTime);
    }
    LogData(const LogData&) = delete;
    LogData& operator=(const LogData&) = delete;

    // Bytes written so far.
    size_t size() const { return streamBuffer.size(); }
    bool full() const { return size() >= LOG_MESSAGE_MAX; }

    char buffer[LOG_MESSAGE_MAX + 1];  // one spare byte keeps the text NUL-terminated
    helpers::fixed_streambuf streamBuffer;
    std::ostream stream;

    loglevel_t level;
    const char* fileName;  // base name of the source file
    unsigned int line;
    std::time_t messageTime;
    std::tm utcTime;
    size_t headerLength = 0;
};

// A logger takes a finished message. A result of false means the logger kept it
// and frees it itself.
class BaseLogger {
public:
    virtual bool sendLogMessage(LogData* logData) = 0;
    virtual ~BaseLogger() = default;
};

// Passes on the messages of a lowest level or higher; lower ones count as handled.
class FilteringLogger : public BaseLogger {
public:
    FilteringLogger(loglevel_t lowestLevel, BaseLogger* forwardTo)
        : lowestLevelAllowed_(lowestLevel), forwardTo_(forwardTo) {}

    bool sendLogMessage(LogData* logData) override {
        if (logData->level >= lowestLevelAllowed_) return forwardTo_->sendLogMessage(logData);
        return true;
    }

protected:
    loglevel_t lowestLevelAllowed_;
    BaseLogger* forwardTo_;
};

// Writes each message's bytes to a stream and flushes it.
class OstreamLogger : public BaseLogger {
public:
    explicit OstreamLogger(std::ostream& stream) : stream_(stream) {}

    bool sendLogMessage(LogData* logData) override {
        stream_.write(logData->buffer, static_cast<std::streamsize>(logData->size()));
        stream_.flush();
        stream_.clear();  // a process without standard error loses the line, nothing else
        return true;
    }

private:
    std::ostream& stream_;
};

// Standard error, in binary mode so that a line ends with the newline alone.
class StdErrLogger : public OstreamLogger {
public:
    StdErrLogger() : OstreamLogger(std::cerr) {
        int fd = _fileno(stderr);
        if (fd >= 0) _setmode(fd, _O_BINARY);
    }
};

namespace helpers {

// Hands what is written to the debugger output in chunks of at most 256 bytes.
class debugger_streambuf : public std::streambuf {
public:
    static const size_t CHUNK = 256;

    debugger_streambuf() { setp(buffer_, buffer_ + CHUNK); }
    ~debugger_streambuf() override { sync(); }

protected:
    int_type overflow(int_type c) override {
        emit();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        emit();
        return 0;
    }

private:
    void emit() {
        size_t n = static_cast<size_t>(pptr() - pbase());
        if (n == 0) return;
        char chunk[CHUNK + 1];
        std::memcpy(chunk, pbase(), n);
        chunk[n] = '\0';
        ::OutputDebugStringA(chunk);
        setp(buffer_, buffer_ + CHUNK);
    }

    char buffer_[CHUNK];
};

}  // namespace helpers

class OutputDebugStringLogger : public BaseLogger {
public:
    OutputDebugStringLogger() : stream_(&buffer_) {}

    bool sendLogMessage(LogData* logData) override {
        stream_.write(logData->buffer, static_cast<std::streamsize>(logData->size()));
        stream_.flush();
        return true;
    }

private:
    helpers::debugger_streambuf buffer_;
    std::ostream stream_;
};

// Collects one line; the destructor ends it and sends it to the logger.
class LogMessage {
public:
    LogMessage(const char* file, unsigned int line, loglevel_t level, BaseLogger& logger)
        : logData_(new LogData(level, file, line)), logger_(&logger) {}
    LogMessage(const LogMessage&) = delete;
    LogMessage& operator=(const LogMessage&) = delete;

    virtual ~LogMessage() { Flush(); }

    std::ostream& getStream() { return logData_->stream; }

protected:
    // Writes the line header; this default one gives the level number.
    virtual void InitLogMessage() {
        logData_->stream << "[" << logData_->level << "] ";
        logData_->headerLength = logData_->size();
    }

    LogData* data() { return logData_.get(); }

private:
    void Flush() {
        LogData* d = logData_.get();
        size_t n = d->size();
        if (d->full()) {
            d->buffer[LOG_MESSAGE_MAX - 1] = '\n';
        } else if (n == 0 || d->buffer[n - 1] != '\n') {
            d->stream.put('\n');
        }
        d->buffer[d->size()] = '\0';
        bool handled = true;
        try {
            handled = logger_->sendLogMessage(d);
        } catch (...) {
            // logging never fails its caller
        }
        if (!handled) logData_.release();  // the logger owns it now
    }

    std::unique_ptr<LogData> logData_;
    BaseLogger* logger_;
};

}  // namespace cpplog
