/*
 * Keeps a log file of whole lines on Windows, with one writer at a time. Open takes the file and
 * its lock first, and only then looks for a half-written last line and cuts it off, so it cannot
 * cut a row another writer is still writing. Append adds at the current end and goes back to it
 * when a write fails part way. Open must have succeeded before Append or Sync, which use the
 * stored handle unchecked; Open closes a file held before.
 */
#include <windows.h>

#include "../Host.h"

namespace Host {

namespace {

// Reads the last system error, so it must run before CloseHandle or another call can replace it.
// The line end and full stop are trimmed; a code without a text gives "system error" and its
// number.
std::string Reason() {
    char text[256];
    const DWORD code = GetLastError();
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
    if (n == 0) return "system error " + std::to_string(code);
    return std::string(text, n);
}

// The shared header keeps the handle as a plain number; INVALID_HANDLE_VALUE is -1 there, the same
// as its mark for a closed file.
HANDLE Handle(long long native) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(native));
}

// One writer per file: an exclusive lock on a byte far past any data, so
// readers of the rows (FILE_SHARE_READ) are never held up by it.
bool LockAsOnlyWriter(HANDLE h) {
    OVERLAPPED at{};
    // Windows lets a range past the end of a file be locked; this is the one byte at
    // 0x7FFFFFFFFFFFFFFE.
    at.Offset = 0xFFFFFFFEu;
    at.OffsetHigh = 0x7FFFFFFFu;
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

bool Seek(HANDLE h, std::uint64_t at) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(at);
    return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != 0;
}

}  // namespace

bool AppendFile::Open(const std::string &path, std::uint64_t &cut, std::string &error) {
    Close();
    cut = 0;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Shared for reading only: another writer's handle refuses this one.
        error = GetLastError() == ERROR_SHARING_VIOLATION ? std::string(InUse) : Reason();
        return false;
    }
    if (!LockAsOnlyWriter(h)) {
        error = GetLastError() == ERROR_LOCK_VIOLATION ? std::string(InUse) : Reason();
        CloseHandle(h);
        return false;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) {
        error = Reason();
        CloseHandle(h);
        return false;
    }
    std::uint64_t keep = static_cast<std::uint64_t>(size.QuadPart);
    const std::uint64_t whole = keep;
    // Back from the end to the last line end; what follows it is a line a
    // crash left half written.
    char tail[4096];
    // Blocks of up to 4096 bytes, the last one first: in 10000 bytes the first read starts at
    // 5904; with no line end there the next starts at 1808, and one found as its 100th byte gives
    // keep 1908. A file without a line end is cut to nothing.
    while (keep > 0) {
        const std::uint64_t from = keep > sizeof tail ? keep - sizeof tail : 0;
        DWORD got = 0;
        if (!Seek(h, from) || !ReadFile(h, tail, static_cast<DWORD>(keep - from), &got, nullptr) || got == 0) break;
        DWORD k = got;
        while (k > 0 && tail[k - 1] != '\n') --k;
        if (k > 0) {
            keep = from + k;
            break;
        }
        keep = from;
    }
    if (keep != whole) {
        // SetEndOfFile cuts at the file position, so the seek must come first.
        if (!Seek(h, keep) || !SetEndOfFile(h)) {
            error = Reason();
            CloseHandle(h);
            return false;
        }
        cut = whole - keep;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info)) {
        Identity[0] = info.dwVolumeSerialNumber;
        Identity[1] = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    // Set only after the last step that can return false, so a failed Open leaves the object
    // closed.
    Path = path;
    Native = static_cast<long long>(reinterpret_cast<std::intptr_t>(h));
    Length = keep;
    return true;
}

bool AppendFile::Append(const std::string &text, std::string &error) {
    HANDLE h = Handle(Native);
    std::size_t done = 0;
    // At the file's end as it is, which is where a cut-back returns to.
    LARGE_INTEGER end;
    // The handle has no append mode and Open's reads moved its position, so it is set to the real
    // end before writing.
    if (!GetFileSizeEx(h, &end) || !Seek(h, static_cast<std::uint64_t>(end.QuadPart))) {
        error = Reason();
        return false;
    }
    const std::uint64_t start = static_cast<std::uint64_t>(end.QuadPart);
    while (done < text.size()) {
        DWORD n = 0;
        if (!WriteFile(h, text.data() + done, static_cast<DWORD>(text.size() - done), &n, nullptr) || n == 0) {
            error = n == 0 && GetLastError() == 0 ? std::string("nothing written") : Reason();
            // No half line stays behind for the next row to run into: back
            // to where this write began, and no further.
            if (done > 0 && Seek(h, start) && SetEndOfFile(h)) Length = start;
            return false;
        }
        done += n;
    }
    Length = start + text.size();
    return true;
}

bool AppendFile::Sync(std::string &error) {
    if (FlushFileBuffers(Handle(Native))) return true;
    error = Reason();
    return false;
}

bool AppendFile::StillThere() const {
    // Access 0 asks for no reading or writing, just enough to query the identity. A new file under
    // the old path has another identity, and a missing one fails the open.
    HANDLE h = CreateFileA(Path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool same = GetFileInformationByHandle(h, &info) && info.dwVolumeSerialNumber == Identity[0] &&
                      ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) == Identity[1];
    CloseHandle(h);
    return same;
}

void AppendFile::Close() {
    // Closing the handle also releases the lock; with Native at -1 a second call does nothing.
    if (Native != -1) CloseHandle(Handle(Native));
    Native = -1;
}

bool MakeDirectory(const std::string &path, std::string &error) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
        error = "not a folder";
        return false;
    }
    // Another process may create the folder between the check above and this call, which counts as
    // success.
    if (CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
    error = Reason();
    return false;
}

void SyncDirectory(const std::string &) {}

}  // namespace Host
