/*
 * Supplies the updater windows' shared DuiLib settings. These are a class style that redraws on
 * resize and accepts double-clicks, a skin read from the program's ZIP resource
 * kSkinArchiveResource, and a key hook mapping Escape and Enter to Close(2) and Close(1).
 */
#include "VornWndBase.h"

CVornWndBase::~CVornWndBase() = default;

UINT CVornWndBase::GetClassStyle() const { return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS; }

DuiLib::CDuiString CVornWndBase::GetZIPFileName() const { return DuiLib::CDuiString(L""); }

DuiLib::UILIB_RESOURCETYPE CVornWndBase::GetResourceType() const { return DuiLib::UILIB_ZIPRESOURCE; }

UINT CVornWndBase::GetResourceID() const { return kSkinArchiveResource; }

LRESULT CVornWndBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool&) {
    if (uMsg != WM_KEYDOWN) return 0;
    if (wParam == VK_ESCAPE) {
        Close(2);
        return 1;
    }
    if (wParam == VK_RETURN) {
        Close(1);
        return 1;
    }
    return 0;
}
