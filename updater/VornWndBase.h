// Common base of the updater's skinned windows: class style, skin archive inside the
// program, and the Escape / Enter keys mapped to close codes.
#pragma once

#include "UIlib.h"

class CVornWndBase : public DuiLib::WindowImplBase {
public:
    ~CVornWndBase() override;

protected:
    UINT GetClassStyle() const override;
    DuiLib::CDuiString GetZIPFileName() const override;
    DuiLib::UILIB_RESOURCETYPE GetResourceType() const override;
    UINT GetResourceID() const override;

    // Escape closes with 2, Enter with 1; the key is not claimed.
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
};

// Resource ids of the program: the skin archive (type "ZIPRES") and the window icon.
constexpr UINT kSkinArchiveResource = 102;
constexpr UINT kWindowIconResource = 101;
