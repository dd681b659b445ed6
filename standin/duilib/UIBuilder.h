// Builds a control tree from a skin file (XML, UTF-8).
//
// Skin dialect: a root <Window size="cx,cy" caption="l,t,r,b" bktrans="true|false"> holding
// <Font id= name= size= bold=> elements and one root control. Controls: Control (a plain
// box, used as spacer), Container, VerticalLayout, HorizontalLayout, TabLayout, Label, Text,
// Button, Progress. Attributes of every control: name, text, visible, width, height,
// margin ("l,t,r,b" around it in its layout), bkcolor ("#AARRGGBB" or "0xAARRGGBB"),
// bkimage (a file of the skin source, stretched). Containers: inset. TabLayout: selectedid.
// Label, Text, Button, Progress: font (id), textcolor, textpadding, align (left, center,
// right), valign (top, center, bottom), wordbreak. Button: normalimage, hotimage,
// pushedimage. Progress: foreimage, isstretchfore, min, max, value.
// The caption area runs from (l, t) to r short of the right edge and down to b; there the
// window is dragged, except over buttons.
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
