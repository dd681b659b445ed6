/*
 * CDuiString owns a heap std::wstring through text_, allocated in every constructor and deleted in
 * the destructor. Copying duplicates the text, so no two strings share storage, and null pointers
 * are taken as empty text.
 */
#include "UIDefine.h"

namespace DuiLib {

CDuiString::CDuiString() : text_(new std::wstring) {}

// A negative length reads up to the terminator; otherwise exactly length characters are taken.
CDuiString::CDuiString(LPCTSTR text, int length) : text_(new std::wstring) {
    if (text == nullptr) return;
    if (length < 0)
        text_->assign(text);
    else
        text_->assign(text, static_cast<size_t>(length));
}

CDuiString::CDuiString(const CDuiString& other) : text_(new std::wstring(*other.text_)) {}

CDuiString& CDuiString::operator=(const CDuiString& other) {
    if (this != &other) *text_ = *other.text_;
    return *this;
}

CDuiString& CDuiString::operator=(LPCTSTR text) {
    text_->assign(text ? text : L"");
    return *this;
}

CDuiString::~CDuiString() { delete text_; }

LPCTSTR CDuiString::GetData() const { return text_->c_str(); }
int CDuiString::GetLength() const { return static_cast<int>(text_->size()); }
bool CDuiString::IsEmpty() const { return text_->empty(); }
void CDuiString::Empty() { text_->clear(); }
void CDuiString::Append(LPCTSTR text) {
    if (text) text_->append(text);
}
int CDuiString::Compare(LPCTSTR text) const { return text_->compare(text ? text : L""); }

}  // namespace DuiLib
