// A progress bar: background, a fill image over the done part, and a text.
#pragma once

#include "UILabel.h"

namespace DuiLib {

class DUILIB_API CProgressUI : public CLabelUI {
public:
    CProgressUI();
    LPCTSTR GetClass() const override;

    int GetMinValue() const;
    void SetMinValue(int value);
    int GetMaxValue() const;
    void SetMaxValue(int value);
    int GetValue() const;
    void SetValue(int value);  // kept within the range
    void SetForeImage(LPCTSTR name);
    // Stretched: the fill image is squeezed into the done part; else the image spans the
    // whole bar and only its done part shows.
    void SetStretchForeImage(bool stretch);

    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void DoPaint(CRenderSurface& surface, const RECT& clip) override;
    void Describe(CDuiString& out) const override;

private:
    CDuiString m_sForeImage;
    int m_nMin = 0;
    int m_nMax = 100;
    int m_nValue = 0;
    bool m_bStretchForeImage = true;
};

}  // namespace DuiLib
