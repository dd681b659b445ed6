// zlib.dll: unpacks a zip archive below a folder. Entry names that could reach
// outside the folder (drive prefixes, absolute paths, ".." steps with either
// separator, stream names) or whose path is too long are refused, and so are entries
// whose data runs into another entry's or the central directory, that cannot be inflated
// or whose data is not exactly what the directory declares; every other entry is written
// below the folder, replacing an existing file only with a complete, verified copy. An
// archive whose central directory is not the one its end records declare is not read.
#include <windows.h>

#include "zip_entry_copy.h"
#include "zip_entry_file.h"
#include "zip_layout.h"

#include <minizip/iowin32.h>

#include <optional>
#include <string>
#include <vector>

#include "win_raii.h"
#include "text_codepage.h"
#include "win_path.h"

namespace {

constexpr size_t kChunk = 64 * 1024;

std::wstring ToWide(const char* text, size_t size) {
    if (size == 0) return {};
    // Names are UTF-8 (what current packers write); anything else is read in the ANSI code page.
    for (UINT cp : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        DWORD flags = cp == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        std::wstring out = qb::CodePageToWide(std::string(text, size), cp, flags);
        if (!out.empty()) return out;
    }
    return {};
}

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Windows drops trailing dots and blanks, so "..", ". ." and "..." all must go.
bool OnlyDotsAndBlanks(const std::wstring& part) {
    return part.find_first_not_of(L". ") == std::wstring::npos;
}

bool HasForbiddenChar(const std::wstring& part) {
    for (wchar_t c : part)
        if (c < 0x20 || wcschr(L"<>:\"|?*", c) != nullptr) return true;
    return false;
}

// The entry's path below the folder with backslashes (empty for the folder itself, as
// "./"), or nothing when the name is absolute, names a drive or stream, or steps upwards.
std::optional<std::wstring> RelativeEntryPath(const std::wstring& name) {
    if (name.empty() || IsSeparator(name[0])) return std::nullopt;
    std::wstring out;
    size_t start = 0;
    while (start <= name.size()) {
        size_t stop = start;
        while (stop < name.size() && !IsSeparator(name[stop])) ++stop;
        std::wstring part = name.substr(start, stop - start);
        if (!part.empty() && part != L".") {
            if (OnlyDotsAndBlanks(part) || HasForbiddenChar(part)) return std::nullopt;
            if (!out.empty()) out += L'\\';
            out += part;
        }
        start = stop + 1;
    }
    return out;
}

// Creates `dir` and its missing parents, level by level from the deepest one that exists.
// True when it is a folder afterwards.
bool EnsureFolder(const std::wstring& dir, qb::NewFolders& made) {
    std::vector<size_t> missing;  // ends of the levels to create, deepest first
    size_t end = dir.size();
    for (;;) {
        const DWORD attrs = ::GetFileAttributesW(dir.substr(0, end).c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES) {
            if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return false;
            break;
        }
        missing.push_back(end);
        const size_t cut = dir.find_last_of(L'\\', end - 1);
        if (cut == std::wstring::npos || cut == 0 || dir[cut - 1] == L':') break;
        end = cut;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (!made.Make(dir.substr(0, *it))) return false;
    return true;
}

// The entry's data can be inflated: stored or deflated, not encrypted.
bool CanInflate(const unz_file_info64& info) {
    return (info.flag & 1) == 0 && (info.compression_method == 0 || info.compression_method == Z_DEFLATED);
}

// One run over an archive: what every entry needs besides its own record.
struct Extraction {
    Extraction(unzFile z, qb::ArchiveBytes& b, std::wstring folder)
        : zip(z), bytes(b), base(std::move(folder)), map(qb::MapArchive(z, b)) {}

    unzFile zip;
    qb::ArchiveBytes& bytes;
    std::wstring base;  // no separator at the end
    qb::ArchiveMap map;
    qb::EntryCopier copier{kChunk};
    qb::LeftoverSweep sweep;
};

// Writes the entry beside `target` and replaces it only with a complete copy whose data is
// exactly what the directory declares; otherwise the old file stays as it was.
bool WriteEntry(Extraction& run, const qb::DeclaredData& declared, const std::wstring& target) {
    if (qb::CheckDeclaredData(run.bytes, declared) != qb::EntryCopy::kOk) return false;
    const size_t cut = target.find_last_of(L'\\');
    qb::NewFolders made;
    if (!EnsureFolder(target.substr(0, cut), made)) return false;
    qb::ReplacementFile file;
    if (!file.Create(target, run.base + L"\\", FILE_ATTRIBUTE_NORMAL, &run.sweep)) return false;
    if (run.copier.Copy(run.bytes, file.get(), declared) != qb::EntryCopy::kOk) return false;

    // An existing read-only file is replaced too; it keeps its attributes when that fails.
    const DWORD old = ::GetFileAttributesW(target.c_str());
    const bool readOnly = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY);
    if (readOnly) ::SetFileAttributesW(target.c_str(), old & ~FILE_ATTRIBUTE_READONLY);
    if (!file.ReplaceTarget(target)) {
        if (readOnly) ::SetFileAttributesW(target.c_str(), old);
        return false;
    }
    made.Keep();
    return true;
}

// One entry; false when it was refused or could not be written.
bool ExtractCurrent(Extraction& run, size_t index) {
    unz_file_info64 fileInfo{};
    if (unzGetCurrentFileInfo64(run.zip, &fileInfo, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    std::vector<char> raw(fileInfo.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(run.zip, &fileInfo, raw.data(), static_cast<uLong>(raw.size()), nullptr, 0,
                                nullptr, 0) != UNZ_OK)
        return false;
    const std::wstring name = ToWide(raw.data(), fileInfo.size_filename);
    const std::optional<std::wstring> relative = RelativeEntryPath(name);
    if (!relative) return false;
    const bool isFolder = IsSeparator(name.back());
    if (relative->empty()) return isFolder;  // the folder itself: nothing to do
    // The updater's paths are MAX_PATH long: a longer target is refused before anything is made.
    const std::wstring target = qb::FullPathName(run.base + L"\\" + *relative, MAX_PATH);
    // Whatever the system makes of the name, the result must lie below the folder.
    if (!qb::LiesBelow(run.base, target, false)) return false;

    if (isFolder) {
        qb::NewFolders made;
        if (!EnsureFolder(target, made)) return false;
        made.Keep();
        return true;
    }
    if (!CanInflate(fileInfo) || index >= run.map.extents.size()) return false;
    return WriteEntry(run, qb::Declared(fileInfo, run.map.extents[index]), target);
}

}  // namespace

// Unpacks `zipPath` below `destDir`. 0 when every entry was written, -1 when the
// archive cannot be read or its central directory is not the one declared, otherwise
// the number of entries refused or not written.
extern "C" __declspec(dllexport) int ExtractZipToDir(const wchar_t* zipPath, const wchar_t* destDir, int) {
    if (zipPath == nullptr || destDir == nullptr || *zipPath == L'\0' || *destDir == L'\0') return -1;
    std::wstring base = qb::FullPathName(destDir);
    while (!base.empty() && IsSeparator(base.back())) base.pop_back();
    qb::NewFolders made;
    if (base.empty() || !EnsureFolder(base, made)) return -1;
    made.Keep();

    zlib_filefunc64_def io{};
    fill_win32_filefunc64W(&io);
    unzFile zip = unzOpen2_64(zipPath, &io);
    if (zip == nullptr) return -1;
    qb::ScopeExit closeZip([zip] { unzClose(zip); });
    // A handle of its own on the archive for the entries' raw data and what lies around it.
    qb::ArchiveFileBytes bytes(zipPath);
    if (!bytes.IsOpen()) return -1;

    Extraction run(zip, bytes, base);
    if (!run.map.directoryAsDeclared) return -1;
    int failures = 0;
    for (size_t index = 0; index < run.map.extents.size(); ++index) {
        if ((index == 0 ? unzGoToFirstFile(zip) : unzGoToNextFile(zip)) != UNZ_OK) return failures + 1;
        if (!ExtractCurrent(run, index)) ++failures;
    }
    return failures;
}
