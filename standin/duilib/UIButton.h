// A button: a label with normal, hot and pushed images that sends "click".
#pragma once

#include "UILabel.h"

namespace DuiLib {

class DUILIB_API CButtonUI : public CLabelUI {
public:
    CButtonUI();
    LPCTSTR GetClass() const override;

    void SetNormalImage(LPCTSTR name);
    void SetHotImage(LPCTSTR name);
    void SetPushedImage(LPCTSTR name);

    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    bool IsMouseTarget() const override;
    void DoEvent(TEventUI& event) override;
    void DoPaint(CRenderSurface& surface, const RECT& clip) override;

private:
    CDuiString m_sNormalImage;
    CDuiString m_sHotImage;
    CDuiString m_sPushedImage;
    bool m_bHot = false;
    bool m_bPushed = false;
};

}  // namespace DuiLib
