// Labels and texts: a string drawn with a font, a colour, DrawText flags and an inner margin.
#pragma once

#include "UIControl.h"

namespace DuiLib {

class DUILIB_API CLabelUI : public CControlUI {
public:
    CLabelUI();
    LPCTSTR GetClass() const override;

    UINT GetTextStyle() const;
    void SetTextStyle(UINT style);  // DrawText flags
    DWORD GetTextColor() const;
    void SetTextColor(DWORD argb);
    int GetFont() const;
    void SetFont(int index);
    RECT GetTextPadding() const;
    void SetTextPadding(RECT rc);

    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void DoPaint(CRenderSurface& surface, const RECT& clip) override;

protected:
    void PaintText(CRenderSurface& surface, const RECT& clip);

    UINT m_uTextStyle;
    DWORD m_dwTextColor = 0xFF000000;
    int m_iFont = -1;
    RECT m_rcTextPadding = {0, 0, 0, 0};
};

// A text block; the same drawing as a label, its own class name in the skin.
class DUILIB_API CTextUI : public CLabelUI {
public:
    LPCTSTR GetClass() const override;
};

}  // namespace DuiLib
