// Basic types of the window library: text, notifications and the callback interfaces.
#pragma once

#include <windows.h>

#include <string>

#ifdef DUILIB_BUILDING
#define DUILIB_API __declspec(dllexport)
#else
#define DUILIB_API __declspec(dllimport)
#endif

namespace DuiLib {

class CControlUI;

// Where a window reads its skin from.
enum UILIB_RESOURCETYPE {
    UILIB_FILE = 1,        // files below the resource path
    UILIB_ZIP = 2,         // a zip file below the resource path
    UILIB_RESOURCE = 3,    // program resources
    UILIB_ZIPRESOURCE = 4  // a zip archive held as a program resource
};

// Wide text.
class DUILIB_API CDuiString {
public:
    CDuiString();
    CDuiString(LPCTSTR text, int length = -1);  // length -1: up to the terminator
    CDuiString(const CDuiString& other);
    CDuiString& operator=(const CDuiString& other);
    CDuiString& operator=(LPCTSTR text);
    ~CDuiString();

    LPCTSTR GetData() const;
    operator LPCTSTR() const { return GetData(); }
    int GetLength() const;
    bool IsEmpty() const;
    void Empty();
    void Append(LPCTSTR text);
    int Compare(LPCTSTR text) const;

    bool operator==(LPCTSTR text) const { return Compare(text) == 0; }
    bool operator!=(LPCTSTR text) const { return Compare(text) != 0; }

private:
    std::wstring* text_;  // held by pointer: the layout stays the same for every user
};

// A control's event, handed to every INotifyUI of the window.
struct TNotifyUI {
    CDuiString sType;
    CDuiString sVirtualWnd;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse = {0, 0};
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class DUILIB_API INotifyUI {
public:
    virtual ~INotifyUI() = default;
    virtual void Notify(TNotifyUI& msg) = 0;
};

// Sees the window's messages before normal processing.
class DUILIB_API IMessageFilterUI {
public:
    virtual ~IMessageFilterUI() = default;
    virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;
};

// Lets a window create controls of classes the library does not know.
class DUILIB_API IDialogBuilderCallback {
public:
    virtual ~IDialogBuilderCallback() = default;
    virtual CControlUI* CreateControl(LPCTSTR pstrClass) = 0;
};

// Notification names.
#define DUI_MSGTYPE_CLICK L"click"

}  // namespace DuiLib
