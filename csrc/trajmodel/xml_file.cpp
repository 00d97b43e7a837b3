// Document files: reading a whole regular file, and replacing a file atomically through a
// temporary file in the same folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/gil.hpp"
#include "trajmodel/xml.hpp"

namespace trajmodel::xml {
namespace {

/// The file-system encoding of a path; an embedded null byte raises ValueError.
pz::Ref fs_path(PyObject* name) {
    pz::Ref path = pz::check(PyUnicode_EncodeFSDefault(name));
    const char* p = PyBytes_AS_STRING(path.get());
    if (std::strlen(p) != static_cast<size_t>(PyBytes_GET_SIZE(path.get())))
        pz::raise(PyExc_ValueError, "embedded null byte");
    return path;
}

/// OSError (or its subclass for the code) naming the file as the caller gave it.
[[noreturn]] void raise_os_error(int code, PyObject* name) {
    errno = code;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name);
    throw pz::PyErrorSet{};
}

/// Writes all `size` bytes; 0 or the error code.
int write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += done;
        size -= static_cast<size_t>(done);
    }
    return 0;
}

/// A name for the temporary file that will replace `target` in `folder`: the target's own
/// name between a dot and a random part with the suffix ".tmp" (".traj.pyzuvo.<16 hex
/// digits>.tmp"), so that one left behind by a killed save shows which document it was
/// for. A long name is shortened, at a character boundary, to fit the name limit.
std::string temporary_name(const std::string& folder, const std::string& target) {
    static std::atomic<uint64_t> counter{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = (static_cast<uint64_t>(getpid()) << 40) ^ (counter.fetch_add(1) << 20) ^
                 static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30);
    // splitmix64 finaliser: spreads the bits over the whole word.
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    x ^= x >> 31;
    char random[32];
    std::snprintf(random, sizeof random, ".%016llx.tmp", static_cast<unsigned long long>(x));
    std::string base = target.substr(target.rfind('/') + 1);
    // 255 bytes per name (NAME_MAX on common file systems) for the dot, base and random part.
    const size_t room = 255 - 1 - std::strlen(random);
    if (base.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
        base.resize(cut);
    }
    return folder + "/." + base + random;
}

/// Code of replace_file for a target that exists but is no regular file.
constexpr int kNotRegular = -1;

/// Writes `data` into a new file in `folder`, flushes it to disk, gives it the owner and mode
/// of the existing `target` and renames it over `target`. Returns 0 or the error code; on
/// failure the new file is gone and `target` untouched. Runs without the interpreter lock.
int replace_file(const std::string& target, const std::string& folder, const char* data,
                 size_t size) {
    struct stat old{};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    // Never put a file in the place of a device, pipe or socket.
    if (exists && !S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode)) return kNotRegular;
    const bool keep = exists && S_ISREG(old.st_mode);
    // A file the process may not write stays as it is, as when it is opened for writing.
    if (keep && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        temp = temporary_name(folder, target);
        // 0666 under the umask, as for any new file. In place of an existing file only the
        // process may read it until it has the old file's owner and mode, so that the contents
        // of a private file are never open to others meanwhile.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keep ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    int err = write_all(fd, data, size);
    if (!err && keep) {
        // The old owner where the process may give it (any owner as root, else at most a
        // group it belongs to); otherwise the file is the process's, as any new file.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0)
            (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        if (::fchmod(fd, old.st_mode & 07777) != 0) err = errno;
    }
    // A file system that cannot sync (EINVAL) still gets the whole file before the rename.
    if (!err && ::fsync(fd) != 0 && errno != EINVAL) err = errno;
    if (::close(fd) != 0 && !err && errno != EINTR) err = errno;
    if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err) ::unlink(temp.c_str());
    return err;
}

/// Closes a file descriptor (if one was opened) when the scope ends, also on a failure.
struct ClosesFile {
    int fd;
    ~ClosesFile() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

pz::Ref read_file(PyObject* name) {
    pz::Ref path = fs_path(name);
    const char* p = PyBytes_AS_STRING(path.get());
    std::vector<char> data;
    int err = 0;
    bool regular = true;
    {
        pz::ReleaseGil nogil;
        // Non-blocking, so that a named pipe is refused below instead of waited on.
        const int fd = ::open(p, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        const ClosesFile closes{fd};
        struct stat st{};
        if (fd < 0) {
            err = errno;
        } else if (::fstat(fd, &st) != 0) {
            err = errno;
        } else if (S_ISDIR(st.st_mode)) {
            err = EISDIR;
        } else if (!S_ISREG(st.st_mode)) {
            regular = false;
        } else if (st.st_size >= PY_SSIZE_T_MAX / 2) {
            err = EFBIG;
        } else {
            data.resize(static_cast<size_t>(st.st_size) + 1);
            size_t len = 0;
            for (;;) {
                if (len == data.size()) data.resize(data.size() * 2);
                const ssize_t got = ::read(fd, data.data() + len, data.size() - len);
                if (got < 0) {
                    if (errno == EINTR) continue;
                    err = errno;
                    break;
                }
                if (got == 0) break;
                len += static_cast<size_t>(got);
            }
            data.resize(len);
        }
    }
    if (err) raise_os_error(err, name);
    if (!regular) pz::raise(PyExc_OSError, "not a regular file: %R", name);
    return pz::check(PyBytes_FromStringAndSize(data.data(), static_cast<Py_ssize_t>(data.size())));
}

void write_file(PyObject* name, PyObject* data) {
    // A null byte is refused before the path is resolved, with the same text on every Python.
    fs_path(name);
    // A symbolic link is written through: the file it points to is replaced, the link kept.
    pz::Ref real = pz::check(PyObject_CallOneArg(library().realpath, name));
    if (!PyUnicode_Check(real.get()))
        pz::raise(PyExc_TypeError, "os.path.realpath returned no str");
    pz::Ref path = fs_path(real.get());
    const std::string target(PyBytes_AS_STRING(path.get()),
                             static_cast<size_t>(PyBytes_GET_SIZE(path.get())));
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0              ? "/"
                                                         : target.substr(0, slash);
    const char* bytes = PyBytes_AS_STRING(data);
    const size_t size = static_cast<size_t>(PyBytes_GET_SIZE(data));
    int err;
    {
        // Only the bytes object (held by the caller) and local strings are used meanwhile.
        pz::ReleaseGil nogil;
        err = replace_file(target, folder, bytes, size);
    }
    if (err == kNotRegular) pz::raise(PyExc_OSError, "not a regular file: %R", name);
    if (err) raise_os_error(err, name);
}

}  // namespace trajmodel::xml
