// Reader threads: input reports into the event ring, command responses into deviceInfo.
#pragma once

#include <hidapi.h>

#include "zq_internal.h"

// Reads `device` until threadsRunning turns false or a read fails. The command
// reader also takes the reports that are no pen or key reports as responses.
void ReaderThread(hid_device* device, bool commandReader);

// Fills a zeroed record from a report (at least 10 readable bytes); false when
// the report is no pen or key report. Callers serialise it (it keeps the pen state).
bool ParseInputReport(RawPenRecord* record, const unsigned char* report);

// A response to the library's commands (at least 71 readable bytes).
void HandleCommandResponse(const unsigned char* report);
