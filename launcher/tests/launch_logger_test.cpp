// The launcher's line format, length cap and narrowing, checked on captured messages.
#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Logger.h"

namespace {

// Keeps the bytes of every message it gets.
class CapturingLogger : public cpplog::BaseLogger {
public:
    // Copies exactly data->size() bytes from the buffer, so the captured line holds the message as
    // sent, and answers true so that any dispatch through this sink counts as success.
    bool sendLogMessage(cpplog::LogData* data) override {
        lines.emplace_back(data->buffer, data->size());
        return true;
    }
    std::vector<std::string> lines;
};

// The inner block ends the message object's life before the count is checked, and the tests expect
// exactly one captured line by then; an empty string comes back when nothing arrived.
std::string Logged(const std::string& text, cpplog::loglevel_t level = cpplog::LL_INFO) {
    CapturingLogger capture;
    { n_log::CustomLogMessage(__FILE__, __LINE__, level, capture).getStream() << text; }
    EXPECT_EQ(capture.lines.size(), 1u);
    return capture.lines.empty() ? std::string() : capture.lines[0];
}

// Month, day, hour, minute and second carry no leading zero: a month of 3 must appear as "3", and
// "03" fails the match; a single space follows the closing bracket.
const std::regex kHeader(R"(^\[WUK\]\[I\]\[(\d{4})-([1-9]\d?)-([1-9]\d?) (0|[1-9]\d?):(0|[1-9]\d?):(0|[1-9]\d?)\] )");

}  // namespace

TEST(LauncherLogger, LevelLettersFollowCpplogNumbering) {
    const struct {
        cpplog::loglevel_t level;
        const char* letter;
    } cases[] = {{0, "T"}, {1, "D"}, {2, "I"}, {3, "W"}, {4, "E"}, {5, "F"}, {6, "O"}, {1000, "O"}};
    // The 1000 case shows that any level past 5 still gets "O"; streaming the level names the
    // failing case.
    for (const auto& c : cases) EXPECT_STREQ(cpplog::LevelLetter(c.level), c.letter) << c.level;
}

TEST(LauncherLogger, HeaderHoldsTagLetterAndUnpaddedUtcTime) {
    // The two readings bracket the call, so the stamp parsed from the header must lie between
    // them, to the second.
    std::time_t before = std::time(nullptr);
    std::string line = Logged("par: abc");
    std::time_t after = std::time(nullptr);

    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, kHeader)) << line;
    // What follows the matched header is the text with one appended newline.
    EXPECT_EQ(line.substr(static_cast<size_t>(m.length(0))), "par: abc\n");

    std::tm t = {};
    t.tm_year = std::stoi(m[1]) - 1900;
    t.tm_mon = std::stoi(m[2]) - 1;
    t.tm_mday = std::stoi(m[3]);
    t.tm_hour = std::stoi(m[4]);
    t.tm_min = std::stoi(m[5]);
    t.tm_sec = std::stoi(m[6]);
    // _mkgmtime reads the fields as UTC, so a header written in local time would fall outside the
    // bracket wherever the offset is not zero.
    std::time_t stamp = _mkgmtime(&t);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
}

TEST(LauncherLogger, OtherLevelsCarryTheirLetter) {
    EXPECT_EQ(Logged("x", cpplog::LL_ERROR).substr(0, 9), "[WUK][E][");
}

TEST(LauncherLogger, NewlineAppendedOnlyWhenMissing) {
    std::string one = Logged("one\n");
    // Text that already ends in a newline gets no second one.
    EXPECT_EQ(one.substr(one.find("] ") + 2), "one\n");
    std::string empty = Logged("");
    EXPECT_EQ(empty.back(), '\n');
    // Empty text leaves the header's trailing space directly before the newline.
    EXPECT_EQ(empty[empty.size() - 2], ' ');
}

TEST(LauncherLogger, LineIsCutAt20000BytesEndingWithNewline) {
    // The header length is an empty line's size minus its newline.
    size_t header = Logged("").size() - 1;
    const struct {
        size_t textLength;
        size_t expected;
    } cases[] = {
        {19999 - header, 20000},  // room for the newline
        {20000 - header, 20000},  // full: last byte becomes the newline
        {30000, 20000},
        {100, header + 101},
    };
    // With header H, 19999-H bytes of text give H+text = 19999 plus a newline = 20000; 20000-H
    // fill the cap, so the last byte is overwritten by the newline; 100 bytes give H+101.
    for (const auto& c : cases) {
        std::string line = Logged(std::string(c.textLength, 'a'));
        EXPECT_EQ(line.size(), c.expected) << c.textLength;
        EXPECT_EQ(line.back(), '\n');
        // The only newline is the last byte, so cutting never leaves one inside the line.
        EXPECT_EQ(line.find('\n'), line.size() - 1);
    }
}

TEST(LauncherLogger, NarrowsToSimplifiedChineseCodePage) {
    // Narrowing must leave the process locale as it found it, which the last check compares.
    std::string localeBefore = std::setlocale(LC_ALL, nullptr);
    EXPECT_EQ(cpplog::NarrowForLog(L"abc.exe"), "abc.exe");
    EXPECT_EQ(cpplog::NarrowForLog(std::wstring(L"\x4e2d\x6587")), "\xd6\xd0\xce\xc4");  // GBK bytes
    // One character without a GBK form empties the whole result rather than dropping that
    // character alone.
    EXPECT_EQ(cpplog::NarrowForLog(L"ok \x0e01 no"), "");  // a Thai letter has no GBK form
    EXPECT_EQ(cpplog::NarrowForLog(L""), "");
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), localeBefore);
}

TEST(LauncherLogger, WideTextInALine) {
    CapturingLogger capture;
    {
        n_log::CustomLogMessage message(__FILE__, __LINE__, cpplog::LL_INFO, capture);
        // The Thai letter cannot be narrowed, so it writes nothing while the rest of the line
        // survives, giving "par: |".
        cpplog::WriteWideToLog(message.getStream() << "par: ", L"\x0e01");
        message.getStream() << "|" << cpplog::NarrowForLog(std::wstring(L"\x4e2d"));
    }
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].substr(capture.lines[0].find("] ") + 2), "par: |\xd6\xd0\n");
}

TEST(LauncherLogger, FilterPassesItsLevelAndAbove) {
    CapturingLogger inner;
    // With LL_WARN as threshold, the INFO message never reaches the inner logger.
    cpplog::FilteringLogger filter(cpplog::LL_WARN, &inner);
    for (cpplog::loglevel_t level : {cpplog::LL_INFO, cpplog::LL_WARN, cpplog::LL_ERROR}) {
        n_log::CustomLogMessage(__FILE__, __LINE__, level, filter).getStream() << "x";
    }
    ASSERT_EQ(inner.lines.size(), 2u);
    EXPECT_EQ(inner.lines[0].substr(0, 9), "[WUK][W][");
    EXPECT_EQ(inner.lines[1].substr(0, 9), "[WUK][E][");
}

namespace {

// What the composite logger's sinks did, in order.
struct SinkScript {
    std::vector<std::string> calls;
};

// Inner logger of a sink: records its call, then answers or throws as told.
class ScriptedInner : public cpplog::BaseLogger {
public:
    // kThrow raises after the call is recorded, so the script shows sinks that threw.
    enum Action { kTrue, kFalse, kThrow };
    ScriptedInner(SinkScript& script, std::string name, Action action)
        : script_(script), name_(std::move(name)), action_(action) {}
    bool sendLogMessage(cpplog::LogData*) override {
        script_.calls.push_back(name_);
        if (action_ == kThrow) throw std::runtime_error("sink failed");
        return action_ == kTrue;
    }

private:
    SinkScript& script_;
    std::string name_;
    Action action_;
};

// The two sink types with their inner logger swapped for a scripted one.
template <class Sink>
class Scripted : public Sink {
public:
    // The sink's own forwardTo_ is deleted and replaced by the caller's inner logger, which lives
    // on the test's stack.
    explicit Scripted(cpplog::BaseLogger* inner) {
        delete this->forwardTo_;
        this->forwardTo_ = inner;
    }
};

}  // namespace

// Sinks in registration order; once one answers false the rest are skipped, and a sink that
// throws ends the dispatch with the result reached so far.
TEST(LauncherLogger, DispatchFollowsRegistrationAndStopsOnFalseOrThrow) {
    using A = ScriptedInner;
    const struct {
        const char* what;
        A::Action first, second;
        bool result;
        std::vector<std::string> calls;
    } cases[] = {
        {"both true", A::kTrue, A::kTrue, true, {"dbg", "std"}},
        {"false skips the next", A::kFalse, A::kTrue, false, {"dbg"}},
        {"second false", A::kTrue, A::kFalse, false, {"dbg", "std"}},
        {"throw stops with true so far", A::kThrow, A::kTrue, true, {"dbg"}},
        {"throw after true", A::kTrue, A::kThrow, true, {"dbg", "std"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SinkScript script;
        ScriptedInner dbgInner(script, "dbg", c.first), stdInner(script, "std", c.second);
        // Registration order dbg then std sets the expected call order in each case.
        Scripted<cpplog::RkDbgLogger> dbg(&dbgInner);
        Scripted<cpplog::RkStdLogger> err(&stdInner);
        cpplog::RkLogger logger;
        logger.Register(&dbg);
        logger.Register(&err);
        cpplog::LogData data(cpplog::LL_INFO, __FILE__, __LINE__);
        // In "throw stops with true so far", dbg throws before any answer and the result is still
        // true: the result starts as true and only a false answer changes it.
        EXPECT_EQ(logger.sendLogMessage(&data), c.result);
        EXPECT_EQ(script.calls, c.calls);
    }
}
