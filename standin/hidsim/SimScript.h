// The simulated tablet's script: model, answers to commands and the report stream.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hidsim {

struct ScriptReport {
  enum Kind { Report, Wait, Unplug, Hold } kind = Report;
  bool onCommandInterface = false;
  std::vector<uint8_t> bytes;
  double waitMs = 0;  // Wait: pause; Report: gap before it (1 / rate)
};

struct Script {
  int model = -1;           // -1: no tablet
  int interfaceCount = -1;  // -1: as many as the model needs
  int vendorId = -1, productId = -1;  // -1: the build's ids of the model
  int failOpen = -1;        // interface position whose open fails
  std::map<int, std::vector<std::vector<uint8_t>>> answers;  // command code -> responses
  std::map<int, double> answerDelayMs;
  std::map<int, long> writeFails;  // command code -> writes left to fail, -1 every one
  bool startAtOpen = false;  // else the stream starts when the serial answer goes out
  double arriveMs = -1;      // >= 0: absent until this long after the first enumeration
  std::vector<ScriptReport> stream;
  std::string logPath;
};

// Parses script text; on a bad line returns false and sets `error` to a message
// naming the line.
bool ParseScript(const std::string& text, const std::string& name, Script& script, std::string& error);

}  // namespace hidsim
