// Parser of the simulated tablet's script (format in README.md).
#include "SimScript.h"

#include <cstdlib>
#include <sstream>

namespace hidsim {
namespace {

// Carries a message up to ParseScript, which adds the script name and line number.
class LineError {
 public:
  explicit LineError(std::string text) : text(std::move(text)) {}
  std::string text;
};

// Base 0 takes "0x1F" as hex, a leading "0" as octal and anything else as decimal. An empty word
// or trailing characters are rejected, so "08" stops at '8' and is refused as no number. The range
// is inclusive, and an overflowing value clamps to a long limit and then fails the range check.
long Number(const std::string& word, long low, long high) {
  char* end = nullptr;
  const long value = std::strtol(word.c_str(), &end, 0);
  if (word.empty() || *end != 0) throw LineError("\"" + word + "\" is no number");
  if (value < low || value > high)
    throw LineError("\"" + word + "\" is outside " + std::to_string(low) + " to " + std::to_string(high));
  return value;
}

// Fractions are allowed, from 0 up to 3,600,000 ms (one hour).
double Milliseconds(const std::string& word) {
  char* end = nullptr;
  const double value = std::strtod(word.c_str(), &end);
  if (word.empty() || *end != 0 || value < 0 || value > 3600000) throw LineError("\"" + word + "\" is no duration in ms");
  return value;
}

// The counts include the directive word itself, so "model 5" is two words.
void Expect(const std::vector<std::string>& words, size_t low, size_t high, const char* usage) {
  if (words.size() < low || words.size() > high) throw LineError(std::string("expected: ") + usage);
}

// Each word is read as hex, with "0x" added when missing, so "ff" and "0xff" both give 255. One to
// 512 bytes are allowed.
std::vector<uint8_t> HexBytes(const std::vector<std::string>& words, size_t first) {
  std::vector<uint8_t> bytes;
  for (size_t i = first; i < words.size(); ++i) {
    const std::string word = words[i].rfind("0x", 0) == 0 ? words[i] : "0x" + words[i];
    bytes.push_back(static_cast<uint8_t>(Number(word, 0, 255)));
  }
  if (bytes.empty()) throw LineError("no bytes given");
  if (bytes.size() > 512) throw LineError("more than 512 bytes");
  return bytes;
}

// A command is one byte written in hex, with or without "0x".
int CommandCode(const std::string& word) {
  return static_cast<int>(Number(word.rfind("0x", 0) == 0 ? word : "0x" + word, 0, 255));
}

// "command" as the last word puts a report on the command interface.
bool TakeInterface(std::vector<std::string>& words) {
  // A trailing "data" is dropped as well, selecting the default interface. The size check keeps a
  // lone directive word from being taken as an interface, so "raw command" leaves just "raw" and
  // then fails Expect.
  if (words.size() > 1 && words.back() == "command") {
    words.pop_back();
    return true;
  }
  if (words.size() > 1 && words.back() == "data") words.pop_back();
  return false;
}

// Ten bytes: header 02 00 02, status, then X, Y and pressure, each little-endian. X 0x1234 gives
// 34 12, and pressure -1 becomes 0xFFFF, giving FF FF.
std::vector<uint8_t> PenReport(long status, long x, long y, long pressure) {
  const auto p = static_cast<uint16_t>(static_cast<int16_t>(pressure));
  return {0x02, 0x00, 0x02, static_cast<uint8_t>(status), static_cast<uint8_t>(x & 0xFF), static_cast<uint8_t>(x >> 8),
          static_cast<uint8_t>(y & 0xFF), static_cast<uint8_t>(y >> 8), static_cast<uint8_t>(p & 0xFF),
          static_cast<uint8_t>(p >> 8)};
}

// Keeps the state that carries from line to line; reports added to the stream keep script order.
struct Parser {
  Script& script;
  // Changed by "rate", and applies only to reports added after that line.
  double gapMs = 1.0;  // 1000 reports per second

  // The report waits the current gap, so a "rate" line does not change earlier reports.
  void AddReport(std::vector<uint8_t> bytes, bool command) {
    ScriptReport report;
    report.bytes = std::move(bytes);
    report.onCommandInterface = command;
    report.waitMs = gapMs;
    script.stream.push_back(std::move(report));
  }

  // ParseScript passes only non-empty word lists, so words[0] exists.
  void Line(std::vector<std::string> words) {
    const std::string& what = words[0];
    if (what == "model") {
      Expect(words, 2, 2, "model 0|5|10");
      // The range check allows 0..10 first; the next line narrows it to the three accepted values.
      script.model = static_cast<int>(Number(words[1], 0, 10));
      if (script.model != 0 && script.model != 5 && script.model != 10) throw LineError("model must be 0, 5 or 10");
    } else if (what == "interfaces") {
      Expect(words, 2, 2, "interfaces COUNT");
      script.interfaceCount = static_cast<int>(Number(words[1], 0, 16));
    } else if (what == "ids") {
      Expect(words, 3, 3, "ids VENDOR PRODUCT");
      script.vendorId = static_cast<int>(Number(words[1], 0, 0xFFFF));
      script.productId = static_cast<int>(Number(words[2], 0, 0xFFFF));
    } else if (what == "fail-open") {
      Expect(words, 2, 2, "fail-open POSITION");
      script.failOpen = static_cast<int>(Number(words[1], 0, 15));
    } else if (what == "info") {
      // Queues an answer to command 0x04: FE FE, response code, 00 07 00 00, then seven big-endian
      // payload bytes. LEVELS is stored minus one, so 1024 becomes 1023, giving 03 FF, and the
      // 1..0x10000 range keeps that within 16 bits.
      Expect(words, 5, 6, "info CODE MAXX MAXY LEVELS [RESPONSE-CODE]");
      const long code = Number(words[1], 0, 255), maxX = Number(words[2], 0, 0xFFFF);
      const long maxY = Number(words[3], 0, 0xFFFF), levels = Number(words[4], 1, 0x10000) - 1;
      const long response = words.size() == 6 ? Number(words[5], 0, 255) : 0x05;
      script.answers[0x04].push_back({0xFE, 0xFE, static_cast<uint8_t>(response), 0x00, 0x07, 0x00, 0x00,
                                      static_cast<uint8_t>(code), static_cast<uint8_t>(maxX >> 8),
                                      static_cast<uint8_t>(maxX & 0xFF), static_cast<uint8_t>(maxY >> 8),
                                      static_cast<uint8_t>(maxY & 0xFF), static_cast<uint8_t>(levels >> 8),
                                      static_cast<uint8_t>(levels & 0xFF)});
    } else if (what == "serial") {
      // Queues an answer to command 0x02 whose fifth byte is the text length, followed by the raw
      // characters. The 64-character cap keeps the length within one byte.
      Expect(words, 2, 2, "serial TEXT");
      if (words[1].size() > 64) throw LineError("serial longer than 64 characters");
      std::vector<uint8_t> bytes = {0xFE, 0xFE, 0x03, 0x00, static_cast<uint8_t>(words[1].size()), 0x00, 0x00};
      bytes.insert(bytes.end(), words[1].begin(), words[1].end());
      script.answers[0x02].push_back(std::move(bytes));
    } else if (what == "answer") {
      // Each line appends one more answer for that command, in script order.
      Expect(words, 3, 600, "answer COMMAND HEX...");
      script.answers[CommandCode(words[1])].push_back(HexBytes(words, 2));
    } else if (what == "answer-delay") {
      Expect(words, 3, 3, "answer-delay COMMAND MS");
      script.answerDelayMs[CommandCode(words[1])] = Milliseconds(words[2]);
    } else if (what == "write-fails") {
      Expect(words, 2, 3, "write-fails COMMAND [COUNT]");
      // Without COUNT, -1 is stored.
      script.writeFails[CommandCode(words[1])] = words.size() == 3 ? Number(words[2], 1, 1000000) : -1;
    } else if (what == "start") {
      Expect(words, 2, 2, "start open|serial");
      if (words[1] != "open" && words[1] != "serial") throw LineError("start must be open or serial");
      script.startAtOpen = words[1] == "open";
    } else if (what == "arrive") {
      Expect(words, 2, 2, "arrive MS");
      script.arriveMs = Milliseconds(words[1]);
    } else if (what == "log") {
      Expect(words, 2, 2, "log PATH");
      script.logPath = words[1];
    } else if (what == "rate") {
      Expect(words, 2, 2, "rate REPORTS-PER-SECOND");
      // The gap is 1000 divided by the rate: 250 reports per second gives 4 ms.
      gapMs = 1000.0 / Number(words[1], 1, 100000);
    } else if (what == "wait") {
      Expect(words, 2, 2, "wait MS");
      ScriptReport wait;
      wait.kind = ScriptReport::Wait;
      wait.waitMs = Milliseconds(words[1]);
      // A wait entry carries its own duration rather than the current gap.
      script.stream.push_back(wait);
    } else if (what == "hold") {
      Expect(words, 1, 1, "hold");
      ScriptReport hold;
      hold.kind = ScriptReport::Hold;
      script.stream.push_back(hold);
    } else if (what == "unplug") {
      Expect(words, 1, 1, "unplug");
      ScriptReport unplug;
      unplug.kind = ScriptReport::Unplug;
      script.stream.push_back(unplug);
    } else if (what == "pen") {
      const bool command = TakeInterface(words);
      Expect(words, 5, 5, "pen STATUS X Y PRESSURE [data|command]");
      AddReport(PenReport(Number(words[1], 0, 255), Number(words[2], 0, 0xFFFF), Number(words[3], 0, 0xFFFF),
                          Number(words[4], -32768, 32767)),
                command);
    } else if (what == "pens") {
      const bool command = TakeInterface(words);
      Expect(words, 8, 8, "pens COUNT STATUS X Y DX DY PRESSURE [data|command]");
      const long count = Number(words[1], 1, 1000000), status = Number(words[2], 0, 255);
      long x = Number(words[3], 0, 0xFFFF), y = Number(words[4], 0, 0xFFFF);
      const long dx = Number(words[5], -0xFFFF, 0xFFFF), dy = Number(words[6], -0xFFFF, 0xFFFF);
      const long pressure = Number(words[7], -32768, 32767);
      // Coordinates step by DX and DY and are masked to 16 bits. Starting at X 65530 with DX 10,
      // the second report has X 4.
      for (long i = 0; i < count; ++i, x += dx, y += dy) AddReport(PenReport(status, x & 0xFFFF, y & 0xFFFF, pressure), command);
    } else if (what == "key") {
      const bool command = TakeInterface(words);
      Expect(words, 4, 4, "key STATE PHYSICAL VIRTUAL [data|command]");
      // Six bytes: header 01 00 01, then state, physical and virtual key codes.
      AddReport({0x01, 0x00, 0x01, static_cast<uint8_t>(Number(words[1], 0, 255)),
                 static_cast<uint8_t>(Number(words[2], 0, 255)), static_cast<uint8_t>(Number(words[3], 0, 255))},
                command);
    } else if (what == "raw") {
      const bool command = TakeInterface(words);
      Expect(words, 2, 600, "raw HEX... [data|command]");
      AddReport(HexBytes(words, 1), command);
    } else {
      throw LineError("unknown directive \"" + what + "\"");
    }
  }
};

}  // namespace

// Strips "#" comments, splits each line on whitespace and stops at the first bad line. The error
// reads name:number: message (line: "text"). Blank lines are skipped but still counted.
bool ParseScript(const std::string& text, const std::string& name, Script& script, std::string& error) {
  Parser parser{script};
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // Everything from the first '#' is dropped, even inside a word.
    const std::string content = line.substr(0, line.find('#'));
    std::istringstream wordStream(content);
    std::vector<std::string> words;
    for (std::string word; wordStream >> word;) words.push_back(word);
    if (words.empty()) continue;
    try {
      parser.Line(words);
    } catch (const LineError& e) {
      // The carriage return of a CRLF line is already whitespace to the word split; it is removed
      // here only so the quoted line prints cleanly.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      error = name + ":" + std::to_string(number) + ": " + e.text + " (line: \"" + line + "\")";
      return false;
    }
  }
  // The model must still be negative for this to fire. A script with only settings and no answers
  // or reports passes without a model line.
  if (script.model < 0 && (!script.answers.empty() || !script.stream.empty())) {
    error = name + ": no \"model\" line";
    return false;
  }
  return true;
}

}  // namespace hidsim
