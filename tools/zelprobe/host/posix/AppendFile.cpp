#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "../Host.h"

namespace Host {

namespace {

std::string Reason() {
    return std::strerror(errno);
}

}  // namespace

bool AppendFile::Open(const std::string &path, std::uint64_t &cut, std::string &error) {
    Close();
    cut = 0;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = Reason();
        return false;
    }
    // One writer per file: a second one would interleave its rows with ours
    // and cut ours back after its own failed write. Taken before the cut of
    // a half line below, which may be the other writer's row in progress.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? std::string(InUse) : Reason();
        ::close(fd);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        error = Reason();
        ::close(fd);
        return false;
    }
    off_t size = st.st_size;
    // Back from the end to the last line end; what follows it is a line a
    // crash left half written.
    char tail[4096];
    off_t keep = size;
    while (keep > 0) {
        const off_t from = keep > static_cast<off_t>(sizeof tail) ? keep - static_cast<off_t>(sizeof tail) : 0;
        const ssize_t got = pread(fd, tail, static_cast<std::size_t>(keep - from), from);
        if (got <= 0) break;
        ssize_t k = got;
        while (k > 0 && tail[k - 1] != '\n') --k;
        if (k > 0) {
            keep = from + k;
            break;
        }
        keep = from;
    }
    if (keep != size) {
        if (ftruncate(fd, keep) != 0) {
            error = Reason();
            ::close(fd);
            return false;
        }
        cut = static_cast<std::uint64_t>(size - keep);
        size = keep;
    }
    Path = path;
    Native = fd;
    Length = static_cast<std::uint64_t>(size);
    Identity[0] = static_cast<std::uint64_t>(st.st_dev);
    Identity[1] = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

bool AppendFile::Append(const std::string &text, std::string &error) {
    const int fd = static_cast<int>(Native);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        error = n < 0 ? Reason() : "nothing written";
        // No half line stays behind for the next row to run into: the end
        // goes back by what this write put there, and no further.
        struct stat st {};
        if (done > 0 && fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= done &&
            ftruncate(fd, st.st_size - static_cast<off_t>(done)) == 0)
            Length = static_cast<std::uint64_t>(st.st_size) - done;
        return false;
    }
    Length += text.size();
    return true;
}

bool AppendFile::Sync(std::string &error) {
    if (fsync(static_cast<int>(Native)) == 0) return true;
    error = Reason();
    return false;
}

bool AppendFile::StillThere() const {
    struct stat st {};
    return stat(Path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == Identity[0] &&
           static_cast<std::uint64_t>(st.st_ino) == Identity[1];
}

void AppendFile::Close() {
    if (Native != -1) ::close(static_cast<int>(Native));
    Native = -1;
}

bool MakeDirectory(const std::string &path, std::string &error) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        error = "not a folder";
        return false;
    }
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    error = Reason();
    return false;
}

void SyncDirectory(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    ::close(fd);
}

}  // namespace Host
