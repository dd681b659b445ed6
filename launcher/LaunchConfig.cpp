/*
 * Reads the launcher's settings from a parsed XML document whose first element is the root. First,
 * each Args/Item child whose Value is exactly "true" adds its Name to the extra arguments. Then
 * each direct child of the root whose name matches a known field sets that field from its text.
 * The match ignores ASCII case. Every value passes through Utf8ToWide into one caller-owned buffer
 * of kLaunchValueChars, so null, empty or oversized values are skipped.
 */
#include "LaunchConfig.h"

#include <windows.h>

#include <cstring>

#include "ConfigParser.h"
#include "text_codepage.h"

namespace {

// Folds only ASCII letters and is true only when both strings end together, so "pipe" matches
// "Pipe" but "Pipes" does not.
bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (ca != cb) return false;
    }
    return *a == *b;
}

// Text of an element: its first child node when that is text.
const char* ElementText(const tinyxml2::XMLElement* element) {
    const tinyxml2::XMLNode* first = element->FirstChild();
    // An element whose first child is an element or comment gives null, which Utf8ToWide rejects.
    return (first && first->ToText()) ? first->Value() : nullptr;
}

// Items are added in document order with duplicates kept; an Item whose Name converts to nothing
// is dropped.
void ReadExtraArgs(const tinyxml2::XMLElement* root, std::vector<std::wstring>& extraArgs, wchar_t* buffer) {
    const tinyxml2::XMLElement* args = root->FirstChildElement("Args");
    if (!args) return;
    for (const tinyxml2::XMLElement* item = args->FirstChildElement("Item"); item;
         item = item->NextSiblingElement("Item")) {
        const char* value = item->Attribute("Value");
        if (!value || std::strcmp(value, "true") != 0) continue;
        const char* name = item->Attribute("Name");
        if (!name) continue;
        if (Utf8ToWide(name, buffer)) extraArgs.emplace_back(buffer);
    }
}

// Null for an unknown name, so such elements are ignored; the pointer-to-member table lets one
// loop reach any field.
std::wstring* FieldFor(const char* elementName, LaunchConfig& config) {
    struct Field {
        const char* name;
        std::wstring LaunchConfig::*member;
    };
    static const Field fields[] = {
        {"ProgName", &LaunchConfig::ProgName},
        {"Protocol", &LaunchConfig::Protocol},
        {"Pipe", &LaunchConfig::Pipe},
        {"shortcut_cn", &LaunchConfig::shortcut_cn},
        {"shortcut_en", &LaunchConfig::shortcut_en},
        {"shortcut_new_cn", &LaunchConfig::shortcut_new_cn},
        {"shortcut_new_en", &LaunchConfig::shortcut_new_en},
    };
    for (const Field& field : fields) {
        if (EqualsIgnoringAsciiCase(elementName, field.name)) return &(config.*field.member);
    }
    return nullptr;
}

}  // namespace

bool Utf8ToWide(const char* text, wchar_t* out) {
    if (text == nullptr) return false;
    const std::wstring wide = qb::CodePageToWide(text, CP_UTF8);
    // Too long for the buffer: refused.
    return qb::CopyIfFits(wide, out, kLaunchValueChars) && !wide.empty();
}

bool ReadLaunchConfig(const tinyxml2::XMLDocument& document, LaunchConfig& config,
                      std::vector<std::wstring>& extraArgs) {
    // Reused for every value; each successful conversion overwrites it.
    wchar_t buffer[kLaunchValueChars] = {};
    const tinyxml2::XMLElement* root = document.FirstChildElement();
    if (!root) return false;

    // Appends to extraArgs without clearing it, so entries already there stay.
    ReadExtraArgs(root, extraArgs, buffer);

    for (const tinyxml2::XMLElement* element = root->FirstChildElement(); element;
         element = element->NextSiblingElement()) {
        // A repeated element name overwrites the earlier value, so the last non-empty one wins.
        if (!Utf8ToWide(ElementText(element), buffer)) continue;  // empty keeps an earlier value
        if (std::wstring* field = FieldFor(element->Name(), config)) *field = buffer;
    }
    return true;
}

bool ReadLaunchConfig(const ConfigParser& parser, LaunchConfig& config, std::vector<std::wstring>& extraArgs) {
    return ReadLaunchConfig(parser.document, config, extraArgs);
}
