// Where skin files come from: the program instance, the resource path and the skin
// archive (a zip held in memory, read with minizip).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace DuiLib {
namespace resource {

void SetInstance(HINSTANCE instance);
HINSTANCE GetInstance();
std::wstring GetInstancePath();  // folder of the instance's module, with trailing backslash
void SetResourcePath(const std::wstring& path);
std::wstring GetResourcePath();

// Takes the zip archive from the instance's resource (type, id). False when missing.
bool LoadZipResource(HINSTANCE instance, LPCWSTR type, UINT id);
bool HasZip();

// Reads a skin file by name: from the archive when one is set, else below the resource path.
bool ReadFile(const std::wstring& name, std::vector<uint8_t>& out);

// Reads one entry of a zip archive held in memory (entry names compared without case).
bool ReadZipEntry(const std::vector<uint8_t>& zip, const std::wstring& name, std::vector<uint8_t>& out);

}  // namespace resource
}  // namespace DuiLib
