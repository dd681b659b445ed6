// The containment check that guards every file written under an outside name.
#include "win_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the LiesBelow table: the folder and the full path passed in, the allowSelf flag, and
// the result expected.
struct BelowCase {
    const wchar_t* folder;
    const wchar_t* full;
    bool allowSelf;
    bool below;
};

// LiesBelow adds a separator to a folder that lacks one, so "C:\app" becomes the prefix "C:\app\",
// which "C:\apple\a.txt" does not match. A drive root such as "C:\" already ends with one. With
// allowSelf, the folder itself matches with or without its trailing separator.
TEST(PathBelow, LiesBelowTable) {
    const BelowCase cases[] = {
        {L"C:\\app", L"C:\\app\\a.txt", false, true},
        {L"C:\\app\\", L"C:\\app\\sub\\a.txt", false, true},
        {L"C:\\APP", L"c:\\app\\a.txt", false, true},        // case is ignored
        {L"C:\\app", L"C:\\apple\\a.txt", false, false},     // sibling sharing the prefix
        {L"C:\\app", L"C:\\other\\a.txt", false, false},
        {L"C:\\app", L"C:\\app", false, false},              // the folder itself
        {L"C:\\app", L"C:\\app\\", false, false},
        {L"C:\\app", L"C:\\app", true, true},
        {L"C:\\app\\", L"C:\\app", true, true},
        {L"C:\\app", L"C:\\app\\", true, true},
        {L"C:\\", L"C:\\a.txt", false, true},                // a drive root
        {L"C:\\", L"D:\\a.txt", false, false},
        {L"", L"C:\\a.txt", true, false},                     // nothing resolved
        {L"C:\\app", L"", true, false},
    };
    // The failure message narrows each wide character to char by plain copying, which is readable
    // only because every row here is ASCII.
    for (const BelowCase& c : cases)
        EXPECT_EQ(qb::LiesBelow(c.folder, c.full, c.allowSelf), c.below)
            << "folder '" << std::string(c.folder, c.folder + wcslen(c.folder)) << "' path '"
            << std::string(c.full, c.full + wcslen(c.full)) << "' self " << c.allowSelf;
}

TEST(PathBelow, FullPathNameResolvesStepsAndHonoursTheLimit) {
    // The two ".." steps climb out of sub and then app, leaving C:\x.txt.
    EXPECT_EQ(qb::FullPathName(L"C:\\app\\sub\\..\\..\\x.txt"), L"C:\\x.txt");
    EXPECT_EQ(qb::FullPathName(L"C:\\app\\.\\a/b.txt"), L"C:\\app\\a\\b.txt");
    // GetFullPathNameW counts the terminating NUL, so 259 characters need 260, which equals
    // MAX_PATH and is accepted. One more character needs 261, which is over the limit and gives
    // the empty text, while the default limit of 32768 still accepts it.
    const std::wstring at259 = L"C:\\" + std::wstring(256, L'a');  // 259 characters
    EXPECT_EQ(qb::FullPathName(at259, MAX_PATH), at259);
    EXPECT_EQ(qb::FullPathName(at259 + L"b", MAX_PATH), L"");
    EXPECT_EQ(qb::FullPathName(at259 + L"b"), at259 + L"b");
    EXPECT_EQ(qb::FullPathName(L""), L"");
}

// IsReservedDeviceName cuts the name at its first dot and trims trailing blanks. So "Con .txt"
// yields "Con", a device, while " NUL" keeps its leading blank and stays plain. Only a-z are
// upper-cased, so full-width letters never match. Superscript four is not among the accepted
// device digits.
TEST(PathBelow, PlainNamesAreOneComponent) {
    const struct {
        const wchar_t* name;
        bool plain;
    } cases[] = {
        {L"cache", true},      {L"a.b", true},         {L"..x", true},     {L"x..", true},
        {L"...", true},        {L"a b", true},         {L"\x4e2d\x6587", true},
        {L"", false},          {L".", false},          {L"..", false},     {L"..\\..\\x", false},
        {L"../x", false},      {L"a\\b", false},       {L"a/b", false},    {L"C:x", false},
        {L"x:stream", false},  {L"\\", false},         {L"/", false},      {L"x\\", false},
        // Reserved device names: the part before the first dot, less its trailing blanks.
        {L"NUL", false},       {L"nul", false},        {L"NUL.x", false},  {L"nUl.tar.gz", false},
        {L"CON", false},       {L"con", false},        {L"Con .txt", false}, {L"PRN", false},
        {L"AUX", false},       {L"aux", false},        {L"COM1", false},   {L"com9", false},
        {L"COM1.", false},     {L"LPT1", false},       {L"lpt9", false},   {L"LPT9 ", false},
        {L"NUL. .", false},    {L"AUX  .lnk", false},  {L"COM\x00B9", false}, {L"lpt\x00B3.x", false},
        {L"COM\x00B2", false},
        // Names that only look like one stay plain.
        {L"COM0", true},       {L"COM10", true},       {L"LPT0", true},    {L"LPT10", true},
        {L"CONSOLE", true},    {L"NULx", true},        {L"NULx.txt", true}, {L"xNUL", true},
        {L" NUL", true},       {L"NU", true},          {L"COM", true},     {L"LPT", true},
        {L"COM\x00B4", true},  {L"COM\x2074", true},   {L"N-UL", true},    {L".NUL", true},
        {L"\xFF2E\xFF35\xFF2C", true},  // full-width letters
    };
    for (const auto& c : cases)
        EXPECT_EQ(qb::IsPlainName(c.name), c.plain) << std::string(c.name, c.name + wcslen(c.name));
}

}  // namespace
