/*
 * Parses skin XML with tinyxml2 into a tree of controls. BuildSkin reads the file and strips a
 * UTF-8 byte order mark. BuildSkinFromXml finds the Window element, applies its window attributes
 * to the manager, registers its fonts and builds the first other child as the root. Each element
 * becomes a built-in control or one made by the callback. It is tied to the manager and parent,
 * takes its attributes as wide strings and, if it is a container, receives its built children.
 */
#include "UIBuilder.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "UIButton.h"
#include "UIContainer.h"
#include "UIManager.h"
#include "UIProgress.h"
#include "UIResource.h"
#include "tinyxml2.h"
#include "text_codepage.h"

namespace DuiLib {
namespace {

std::wstring Wide(const char* utf8) { return utf8 ? qb::CodePageToWide(utf8, CP_UTF8) : std::wstring(); }

// Tag names match exactly and case-sensitively; any other name returns null so the callback can
// try it.
CControlUI* CreateKnown(const char* tag) {
    if (strcmp(tag, "VerticalLayout") == 0) return new CVerticalLayoutUI;
    if (strcmp(tag, "HorizontalLayout") == 0) return new CHorizontalLayoutUI;
    if (strcmp(tag, "TabLayout") == 0) return new CTabLayoutUI;
    if (strcmp(tag, "Container") == 0) return new CContainerUI;
    if (strcmp(tag, "Control") == 0) return new CControlUI;
    if (strcmp(tag, "Label") == 0) return new CLabelUI;
    if (strcmp(tag, "Text") == 0) return new CTextUI;
    if (strcmp(tag, "Button") == 0) return new CButtonUI;
    if (strcmp(tag, "Progress") == 0) return new CProgressUI;
    return nullptr;
}

// Skins nest a handful of levels; a deeper file is refused rather than recursed into.
constexpr int kMaxDepth = 32;

CControlUI* BuildControl(const tinyxml2::XMLElement* element, IDialogBuilderCallback* callback,
                         CPaintManagerUI* manager, CControlUI* parent, int depth) {
    // The root is depth 0, so at most 33 levels are built; a deeper element and its whole subtree
    // are dropped.
    if (depth > kMaxDepth) return nullptr;
    CControlUI* control = CreateKnown(element->Name());
    if (!control && callback) control = callback->CreateControl(Wide(element->Name()).c_str());
    if (!control) return nullptr;
    // The owner is set before the attributes so that setters which invalidate or request layout
    // reach the manager. Attributes also come before children, so a TabLayout's selectedid is
    // known when Add decides each page's visibility.
    control->SetOwner(manager, parent);
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next())
        control->SetAttribute(Wide(a->Name()).c_str(), Wide(a->Value()).c_str());
    if (auto* container = dynamic_cast<CContainerUI*>(control)) {
        for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child;
             child = child->NextSiblingElement()) {
            // A child that fails to build is skipped and its siblings still load; children of a
            // non-container element are ignored.
            if (CControlUI* item = BuildControl(child, callback, manager, container, depth + 1))
                container->Add(item);
        }
    }
    return control;
}

void ApplyWindow(const tinyxml2::XMLElement* window, CPaintManagerUI* manager) {
    if (const char* size = window->Attribute("size")) {
        SIZE sz = attr::ParseSize(Wide(size).c_str());
        manager->SetInitSize(sz.cx, sz.cy);
    }
    if (const char* caption = window->Attribute("caption"))
        manager->SetCaptionRect(attr::ParseRect(Wide(caption).c_str()));
    if (const char* bktrans = window->Attribute("bktrans"))
        manager->SetTransparent(attr::ParseBool(Wide(bktrans).c_str()));
}

void AddFont(const tinyxml2::XMLElement* font, CPaintManagerUI* manager) {
    // Missing attributes default to id -1, size 12, not bold and an empty face name.
    int id = font->IntAttribute("id", -1);
    std::wstring face = Wide(font->Attribute("name"));
    int size = font->IntAttribute("size", 12);
    bool bold = font->BoolAttribute("bold", false);
    manager->AddFont(id, face.c_str(), size, bold);
}

}  // namespace

CControlUI* BuildSkinFromXml(const char* xml, size_t length, IDialogBuilderCallback* callback,
                             CPaintManagerUI* manager) {
    if (!xml || !manager) return nullptr;
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xml, length) != tinyxml2::XML_SUCCESS) return nullptr;
    const tinyxml2::XMLElement* window = doc.FirstChildElement("Window");
    if (!window) return nullptr;
    ApplyWindow(window, manager);
    CControlUI* root = nullptr;
    for (const tinyxml2::XMLElement* child = window->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        // Fonts are added wherever they appear among the Window's children; only the first
        // non-Font child becomes the root, and later ones are ignored.
        if (strcmp(child->Name(), "Font") == 0) {
            AddFont(child, manager);
        } else if (!root) {
            root = BuildControl(child, callback, manager, nullptr, 0);
        }
    }
    return root;
}

CControlUI* BuildSkin(LPCTSTR skinFile, IDialogBuilderCallback* callback, CPaintManagerUI* manager) {
    std::vector<uint8_t> bytes;
    if (!skinFile || !resource::ReadFile(skinFile, bytes)) return nullptr;
    size_t skip = (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) ? 3 : 0;
    return BuildSkinFromXml(reinterpret_cast<const char*>(bytes.data()) + skip, bytes.size() - skip, callback,
                            manager);
}

}  // namespace DuiLib
