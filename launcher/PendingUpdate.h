// Applying the update archive that the updater left in the temp folder.
#pragma once

#include <string>

// The launcher's folder with its trailing backslash; false (out unchanged) when unknown.
bool GetExeDirA(std::string& out);

// Cleans temp and moves temp\update.zip beside the launcher.
void ApplyPendingUpdateFiles();

// Extracts update.zip from the current folder into it, then deletes the archive.
void ExtractUpdateZip();
