// Serves a fixed directory tree through the FUSE low-level API, turning each inode number back
// into a port and a file kind by arithmetic, so no table of nodes is kept. Lookup and readdir list
// one hostN folder per port at the root, then a device folder and the port's existing attribute
// files below it; getattr builds stat data from the same decoding. Open, read and write pass
// through to the Port: writes to optrom_ctl become control commands, optrom goes to the data
// window, and the other files are read-only text. MountFilesystem registers the handlers with the
// Emulator as user data, which every handler gets back through Emu.
#define FUSE_USE_VERSION 31
#include "sim/fs.h"

#include <fuse3/fuse_lowlevel.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sim {

namespace {

// Inode numbers: 1 is the root; port i owns 2 + 8*i (its hostN folder), +1 (its device folder) and
// +2 + attribute for its files.
constexpr fuse_ino_t kRoot = FUSE_ROOT_ID;
// For example, port 1 owns inode 10 for its host folder, 11 for its device folder and 12 plus the
// attribute for its files.
constexpr fuse_ino_t kPerPort = 8;
constexpr fuse_ino_t kHostDir = 0, kDeviceDir = 1, kFirstFile = 2;
// The timeout of names and attributes: the tree does not change while mounted.
constexpr double kCacheSeconds = 3600.0;

// An inode decoded by Resolve; for the root it keeps its defaults, so the caller must pass a fresh
// Node.
struct Node {
    Port* port = nullptr; // null for the root
    fuse_ino_t kind = 0;  // kHostDir, kDeviceDir or kFirstFile + attribute
    bool IsFile() const { return port && kind >= kFirstFile; }
    Attr attr() const { return static_cast<Attr>(kind - kFirstFile); }
};

Emulator& Emu(fuse_req_t req) {
    return *static_cast<Emulator*>(fuse_req_userdata(req));
}

// Example: inode 13 gives port index (13-2)/8 = 1 and kind (13-2)%8 = 3, which is the file of
// attribute 1. Inodes past the last port, kinds past the last attribute, and files the port does
// not have all resolve to false.
bool Resolve(Emulator& emu, fuse_ino_t ino, Node& node) {
    if (ino == kRoot) return true;
    if (ino < 2) return false;
    size_t index = (ino - 2) / kPerPort;
    if (index >= emu.Ports().size()) return false;
    node.port = &emu.Ports()[index];
    node.kind = (ino - 2) % kPerPort;
    if (node.kind >= kFirstFile + kAttrCount) return false;
    return !node.IsFile() || node.port->Exists(node.attr());
}

// The inverse of Resolve; port must point into Ports(), since its index is taken by pointer
// difference.
fuse_ino_t InodeOf(Emulator& emu, const Port* port, fuse_ino_t kind) {
    return 2 + static_cast<fuse_ino_t>(port - emu.Ports().data()) * kPerPort + kind;
}

// The folder a file lives in: the host folder or its device folder.
fuse_ino_t FolderOf(Attr a) {
    return a == Attr::IspName || a == Attr::ModelName || a == Attr::ModelDesc ? kHostDir : kDeviceDir;
}

// Owner and times are taken once, on the first call, so every node always reports the same values.
// Mode bits matter because the mount uses default_permissions, which has the kernel check them.
void FillStat(fuse_ino_t ino, const Node& node, struct stat& st) {
    memset(&st, 0, sizeof st);
    st.st_ino = ino;
    static const uid_t uid = getuid();
    static const gid_t gid = getgid();
    st.st_uid = uid;
    st.st_gid = gid;
    static const time_t mounted = time(nullptr);
    st.st_atime = st.st_mtime = st.st_ctime = mounted;
    if (!node.IsFile()) {
        st.st_mode = S_IFDIR | 0555;
        st.st_nlink = 2;
        return;
    }
    Attr a = node.attr();
    // optrom_ctl is write-only, optrom read-write, and the text files read-only.
    st.st_mode = S_IFREG | (a == Attr::OptromCtl ? 0200 : a == Attr::Optrom ? 0600 : 0444);
    st.st_nlink = 1;
    st.st_size = static_cast<off_t>(node.port->Size(a));
}

void ReplyEntry(fuse_req_t req, fuse_ino_t ino, const Node& node) {
    fuse_entry_param e;
    memset(&e, 0, sizeof e);
    e.ino = ino;
    e.attr_timeout = kCacheSeconds;
    e.entry_timeout = kCacheSeconds;
    FillStat(ino, node, e.attr);
    fuse_reply_entry(req, &e);
}

// A name that does not exist: the kernel keeps the answer as long as a found one, so that a scan
// of many host numbers asks once per name.
void ReplyNoEntry(fuse_req_t req) {
    fuse_entry_param e;
    memset(&e, 0, sizeof e);
    // Inode 0 with an entry timeout is a negative entry the kernel caches; a plain ENOENT reply
    // would not be cached.
    e.ino = 0;
    e.entry_timeout = kCacheSeconds;
    fuse_reply_entry(req, &e);
}

// At the root, the first port whose host number gives the name wins; in a port folder, "device" is
// found only in the host folder, and files only in their own folder and only when the port has
// them.
void OpLookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    Emulator& emu = Emu(req);
    Node dir;
    if (!Resolve(emu, parent, dir) || dir.IsFile()) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    if (!dir.port) {
        for (auto& p : emu.Ports()) {
            if (name == "host" + std::to_string(p.Host())) {
                ReplyEntry(req, InodeOf(emu, &p, kHostDir), Node{&p, kHostDir});
                return;
            }
        }
        ReplyNoEntry(req);
        return;
    }
    if (dir.kind == kHostDir && strcmp(name, "device") == 0) {
        ReplyEntry(req, InodeOf(emu, dir.port, kDeviceDir), Node{dir.port, kDeviceDir});
        return;
    }
    for (size_t i = 0; i < kAttrCount; i++) {
        Attr a = static_cast<Attr>(i);
        if (FolderOf(a) == dir.kind && strcmp(name, AttrName(a)) == 0 && dir.port->Exists(a)) {
            ReplyEntry(req, InodeOf(emu, dir.port, kFirstFile + i), Node{dir.port, kFirstFile + i});
            return;
        }
    }
    ReplyNoEntry(req);
}

void OpGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    Node node;
    if (!Resolve(Emu(req), ino, node)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    struct stat st;
    FillStat(ino, node, st);
    fuse_reply_attr(req, &st, kCacheSeconds);
}

// Truncation (open with O_TRUNC, as "wb" does) and other attribute changes are accepted and change
// nothing: the files are windows onto the device, not stored data.
void OpSetattr(fuse_req_t req, fuse_ino_t ino, struct stat*, int, fuse_file_info* fi) {
    // Replies with the unchanged attributes, so a truncating open still sees the device's size.
    OpGetattr(req, ino, fi);
}

// The offset of each entry is its index plus one, so a later call with that offset resumes at the
// next entry.
void OpReaddir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
    Emulator& emu = Emu(req);
    Node dir;
    if (!Resolve(emu, ino, dir) || dir.IsFile()) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    std::vector<std::pair<std::string, fuse_ino_t>> entries = {{".", ino}, {"..", kRoot}};
    if (!dir.port) {
        for (auto& p : emu.Ports())
            entries.emplace_back("host" + std::to_string(p.Host()), InodeOf(emu, &p, kHostDir));
    } else {
        // The ".." of a device folder is its host folder; that of a host folder is the root.
        entries[1].second = dir.kind == kHostDir ? kRoot : InodeOf(emu, dir.port, kHostDir);
        if (dir.kind == kHostDir) entries.emplace_back("device", InodeOf(emu, dir.port, kDeviceDir));
        for (size_t i = 0; i < kAttrCount; i++) {
            Attr a = static_cast<Attr>(i);
            if (FolderOf(a) == dir.kind && dir.port->Exists(a))
                entries.emplace_back(AttrName(a), InodeOf(emu, dir.port, kFirstFile + i));
        }
    }
    std::vector<char> buf(size);
    size_t used = 0;
    for (size_t i = static_cast<size_t>(off); i < entries.size(); i++) {
        struct stat st;
        memset(&st, 0, sizeof st);
        st.st_ino = entries[i].second;
        Node node;
        bool isFile = Resolve(emu, entries[i].second, node) && node.IsFile();
        st.st_mode = isFile ? S_IFREG : S_IFDIR;
        // fuse_add_direntry returns the size the entry needs even when it does not fit, so the
        // loop stops at the first entry that would overflow the reply.
        size_t need = fuse_add_direntry(req, buf.data() + used, size - used, entries[i].first.c_str(), &st,
                                        static_cast<off_t>(i + 1));
        if (need > size - used) break;
        used += need;
    }
    fuse_reply_buf(req, buf.data(), used);
}

void OpOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    Node node;
    if (!Resolve(Emu(req), ino, node) || !node.IsFile()) {
        // A port folder gives EISDIR; a missing file or a bad inode gives ENOENT.
        fuse_reply_err(req, node.port && !node.IsFile() ? EISDIR : ENOENT);
        return;
    }
    int mode = fi->flags & O_ACCMODE;
    // O_RDWR asks for both read and write access, O_RDONLY for read only, O_WRONLY for write only.
    int rc = node.port->Open(node.attr(), mode != O_WRONLY, mode != O_RDONLY);
    if (rc < 0) {
        fuse_reply_err(req, -rc);
        return;
    }
    // Every read and write reaches the device: nothing is cached, sizes do not limit reads.
    fi->direct_io = 1;
    fi->keep_cache = 0;
    fuse_reply_open(req, fi);
}

void OpRead(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
    Node node;
    if (!Resolve(Emu(req), ino, node) || !node.IsFile()) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    Attr a = node.attr();
    // The control file takes commands only and has nothing to read.
    if (a == Attr::OptromCtl) {
        fuse_reply_err(req, EACCES);
        return;
    }
    if (a == Attr::Optrom) {
        // One buffer per serving thread, kept between reads.
        thread_local std::vector<char> buf;
        // The buffer only grows, so later reads of the same or a smaller size need no allocation.
        if (buf.size() < size) buf.resize(size);
        ssize_t n = node.port->ReadData(buf.data(), size, static_cast<uint64_t>(off));
        if (n < 0)
            fuse_reply_err(req, static_cast<int>(-n));
        else
            fuse_reply_buf(req, buf.data(), static_cast<size_t>(n));
        return;
    }
    std::string text;
    int rc = node.port->ReadText(a, static_cast<uint64_t>(off), size, text);
    if (rc < 0)
        fuse_reply_err(req, -rc);
    else
        fuse_reply_buf(req, text.data(), text.size());
}

void OpWrite(fuse_req_t req, fuse_ino_t ino, const char* buf, size_t size, off_t off, fuse_file_info*) {
    Node node;
    if (!Resolve(Emu(req), ino, node) || !node.IsFile()) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    ssize_t rc;
    if (node.attr() == Attr::OptromCtl)
        rc = node.port->Control(buf, size,
                                fuse_req_ctx(req)->pid); // each write is one command, wherever it lands
    else if (node.attr() == Attr::Optrom)
        rc = node.port->WriteData(buf, size, static_cast<uint64_t>(off));
    else
        rc = -EACCES;
    // On success the full size is reported as written, whatever count the port returned.
    if (rc < 0)
        fuse_reply_err(req, static_cast<int>(-rc));
    else
        fuse_reply_write(req, size);
}

} // namespace

fuse_session* MountFilesystem(Emulator& emu, const std::string& mountpoint, std::string& error) {
    // The table is static because the session keeps using it after this call returns; it is
    // refilled on each call.
    static fuse_lowlevel_ops ops;
    memset(&ops, 0, sizeof ops);
    ops.lookup = OpLookup;
    ops.getattr = OpGetattr;
    ops.setattr = OpSetattr;
    ops.readdir = OpReaddir;
    ops.open = OpOpen;
    ops.read = OpRead;
    ops.write = OpWrite;

    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    // The first argument only stands in for argv[0]; default_permissions has the kernel enforce
    // the mode bits set in FillStat.
    for (const char* a : {"tarnsim", "-o", "fsname=tarnsim,subtype=tarnsim,default_permissions"})
        fuse_opt_add_arg(&args, a);
    fuse_session* se = fuse_session_new(&args, &ops, sizeof ops, &emu);
    fuse_opt_free_args(&args);
    if (!se) {
        error = "cannot create the FUSE session";
        return nullptr;
    }
    if (fuse_session_mount(se, mountpoint.c_str()) != 0) {
        error = "cannot mount the emulated adapters at " + mountpoint;
        // A session that failed to mount is destroyed here, so the caller gets either a mounted
        // session or nothing.
        fuse_session_destroy(se);
        return nullptr;
    }
    return se;
}

} // namespace sim
