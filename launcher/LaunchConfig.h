// The launcher's own settings, read from the document that ConfigParser loaded.
#pragma once

#include <string>
#include <vector>

#include <tinyxml2.h>

class ConfigParser;

// Buffer size, in UTF-16 characters with the NUL, for one converted value.
constexpr int kLaunchValueChars = 260;

struct LaunchConfig {
    std::wstring shortcut_cn;
    std::wstring shortcut_en;
    std::wstring shortcut_new_cn;
    std::wstring shortcut_new_en;
    std::wstring ProgName;
    std::wstring Protocol;
    std::wstring Pipe;
};

// Fills `config` and appends the enabled Args items to `extraArgs`. False when the
// document holds no element; `config` and `extraArgs` are then unchanged.
bool ReadLaunchConfig(const ConfigParser& parser, LaunchConfig& config, std::vector<std::wstring>& extraArgs);
bool ReadLaunchConfig(const tinyxml2::XMLDocument& document, LaunchConfig& config,
                      std::vector<std::wstring>& extraArgs);

// UTF-8 (with its NUL) to UTF-16 in `out` (kLaunchValueChars characters). False for a
// null text, leaving `out` untouched; a value that does not fit is refused and gives an
// empty `out`. Otherwise true when `out` holds a non-empty text.
bool Utf8ToWide(const char* text, wchar_t* out);
