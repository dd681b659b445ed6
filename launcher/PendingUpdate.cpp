#include "PendingUpdate.h"

bool GetExeDirA(std::string&) { return false; }
void ApplyPendingUpdateFiles() {}
void ExtractUpdateZip() {}
