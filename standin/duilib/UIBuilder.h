// Builds a control tree from a skin file (XML, UTF-8).
#pragma once

#include "UIControl.h"

namespace DuiLib {

class CPaintManagerUI;

// Reads the skin file by name (see resource::ReadFile), sets the window attributes and fonts
// on the manager and returns the root control (owned by the caller), or none on failure.
// Elements the library does not know are offered to the callback, else skipped.
CControlUI* BuildSkin(LPCTSTR skinFile, IDialogBuilderCallback* callback, CPaintManagerUI* manager);

// The same from XML text already in memory.
CControlUI* BuildSkinFromXml(const char* xml, size_t length, IDialogBuilderCallback* callback,
                             CPaintManagerUI* manager);

}  // namespace DuiLib
