// Client termination, the launcher status pipe and locale conversions.
#pragma once

#include <string>

class ConfigParser;

namespace vorn {

// Ends the client program (ProgName) and waits up to about 3 s until no process of
// that name remains. True when none runs afterwards.
bool KillClient();

// Writes `message` (converted to the ANSI code page, no NUL) to "\\.\Pipe\" + `name`
// on a connection of its own. False when the pipe could not be opened. A write that the
// reader does not take within 2 s is cancelled and logged; the result is still true.
bool WritePipeBuf(const std::wstring& name, const std::wstring& message);

// "LU_" + LaunchName (ANSI); "" when LaunchName is missing or too long.
std::string LauncherPipeName();
std::string LauncherPipeName(const ConfigParser& config);

// Sends a status text ("msg1:0", "msg1:1") to the launcher pipe; failures are only logged.
void SendStatusToLauncher(const char* text);

}  // namespace vorn

// Conversions with the user's default ANSI code page; empty in, empty out; a text
// that cannot be converted gives an empty result.
std::wstring LocaleToWide(const std::string& text);
std::string WideToLocale(const std::wstring& text);
