// Files that are written afresh and put in place whole.  A replacement is written to a temporary
// file beside its target, flushed to disk and renamed over the target's name, and the directory
// is then synced: at every instant the name holds the complete old or the complete new file.
//
// The temporary file of target "dir/name" is "dir/.name.new".  Its name is fixed, so that the
// next run that replaces the same target removes one that a killed run left behind.  A writer
// holds an flock on its temporary file while it exists, so that two runs replacing the same
// target never remove or rename each other's temporary file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/durable.hpp"
#include "platform/error.hpp"
#include "platform/files.hpp"

namespace korva {

// Where a name leads after its symbolic links: the path of the file that a write through `path`
// reaches, which may not exist yet.  A name that is no link is returned unchanged.  A relative
// link target is taken relative to the link's directory.
std::string followLinks(const std::string& path);

// The directory part of a path: "." for a bare name, "/" for a name in the root.
std::string directoryOf(const std::string& path);

// The temporary file's name for a target path (no links followed): ".<name>.new" beside it.
std::string temporaryNameFor(const std::string& path);

// The identity of a file, as the file system knows it.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// The file that `path` names after its links, when it exists.
bool fileIdOf(const std::string& path, FileId& id);

// The file that the name `path` itself is (a symbolic link is not followed), and its count of
// links, when the name exists.
bool nameIdOf(const std::string& path, FileId& id, std::uint64_t& links);

// Whether two paths lead to the same file: the same device and inode when both exist, otherwise
// the same name once the links of its existing part are followed and "." and ".." resolved (a
// path that does not exist yet still names the file it would create).
bool sameFile(const std::string& a, const std::string& b);

// What a name itself is, as lstat sees it (a symbolic link is Other, whatever it leads to).
enum class NameKind { Missing, Regular, Other };
NameKind nameKind(const std::string& path);

// The same in detail, with the count of names of its file: for a check of a name that another
// program (SQLite) opens by name, where a link, a second name of another file or a FIFO would
// have it write elsewhere or wait.
enum class NameType { Missing, Regular, Directory, SymbolicLink, Fifo, Socket, Device };
struct NameStatus {
    NameType type = NameType::Missing;
    std::uint64_t links = 0;
    std::int64_t size = 0;
};
NameStatus nameStatus(const std::string& path);

// One replacement of a file.  create() opens the temporary file; the caller writes through fd();
// commit() puts the new file in place.  A replacement that is not committed is removed with its
// temporary file when the object is destroyed (or by abandon()), so a run that ends with an error
// or a break leaves the old file and no temporary file.
//
// A path that names something other than a regular file after its links (a device, a FIFO) and
// the empty path (standard output) cannot be replaced: they are opened and written directly, as
// a plain create would, and commit() only closes them.
class Replacement {
public:
    Replacement() = default;
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Starts the replacement of `path`.  An existing target must be writable (a read-only file is
    // refused as a plain create would refuse it, error 5); the new file gets its permission bits
    // and, where the system allows, its owner.  A failure ends the run with a RunError of `module`.
    void create(const std::string& path, Module module);
    // Starts the replacement of `path` by the regular file `source` itself instead of a copy: a
    // new hard link to `source` is made at the temporary name, so that commit() puts `source`
    // at `path` with its content, permission bits and owner, and writes no data.  The caller
    // writes nothing to fd().  False, with nothing changed, when there is nothing to link or the
    // file system refuses the link (another file system, one without hard links, too many
    // links): the caller then writes a copy with create().  An existing target must be writable,
    // as for create().
    bool createLink(const std::string& path, const std::string& source, Module module);
    int fd() const { return fd_; }
    // True while the new file is written beside the target (false for a direct write).
    bool replacing() const { return replacing_; }
    // The name the new content appears at: the target after its links.
    const std::string& target() const { return target_; }
    const std::string& temporaryPath() const { return temp_; }

    // Flushes the new file to disk, renames it over the target and syncs the directory.  The
    // caller has written everything to fd() first.  With `waitForDisk` false the flushes are left
    // to the system: a crash of the program still leaves the old or the new file whole, a power
    // cut may not (for files that are made again from the master file and the history).
    void commit(bool waitForDisk = true);
    // Removes the temporary file and closes it; the target keeps its old content.
    void abandon();

private:
    // Starts a replacement of `path`, which must exist as a regular file or not at all after its
    // links: sets the target and the temporary name; false for any other kind of file.  Refuses
    // an existing target that this run could not write.
    bool prepare(const std::string& path, Module module, struct stat& old, bool& exists);
    void openTemporary(Module module);
    // Makes the temporary name a hard link to `source`'s file, held as openTemporary holds its
    // file; false when the system refuses the link.
    bool linkTemporary(const std::string& source);
    // Clears the temporary name of a file that no writer holds any more (see openTemporary).
    void clearTemporaryName(Module module);

    int fd_ = -1;
    bool replacing_ = false;
    bool linked_ = false;  // the temporary name is a link to an existing file, not a new file
    bool ownsFd_ = false;
    Module module_ = Module::RecordFile;
    std::string target_;
    std::string temp_;
};

// A file that replaces `target` in two phases, for a writer that records the new file somewhere
// else (a history) between them, so that a crash at any point can be finished or undone by the
// next run.  The new file lies at a pending name of the caller's choosing.
//
// States, in order:
//   Open      the caller writes the new file at pendingPath() (nothing is flushed yet);
//   Prepared  prepare(): the file has the target's permission bits, its data and its name are on
//             disk, its fingerprint is known: the caller may now record it;
//   Committed commit(): the pending file is renamed over the target and the directory synced.
// rollBack() removes the pending file (in any state but Committed) and syncs the directory.
// Nothing happens on destruction: a pending file that a failure or a crash leaves behind stays
// for the next run, which finds it with leftOver() and commits or rolls it back by its record.
class PendingReplacement {
public:
    enum class State { Open, Prepared, Committed };

    PendingReplacement(std::string target, std::string pendingPath)
        : target_(std::move(target)), pending_(std::move(pendingPath)) {}

    const std::string& target() const { return target_; }
    const std::string& pendingPath() const { return pending_; }
    State state() const { return state_; }

    // Whether anything is at the pending name (one left by an earlier run, before this one writes;
    // a symbolic link, dangling or not, counts).
    bool leftOver() const;
    // Open -> Prepared.  With `keepPermissions` the file takes the target's permission bits when
    // the target exists.  The fingerprint of the flushed file; std::nullopt when the file is gone.
    std::optional<Fingerprint> prepare(bool keepPermissions);
    // Prepared (or a left-over file whose record says it was prepared) -> Committed.
    void commit();
    // Removes the pending file; false when it could not be removed (the directory is then not
    // synced).
    bool rollBack();

private:
    std::string target_;
    std::string pending_;
    State state_ = State::Open;
};

// A text file written afresh and put in place whole by commit().
class ReplacedTextFile {
public:
    void create(const std::string& path);
    bool isOpen() const { return writer_.isOpen(); }
    TextWriter& writer() { return writer_; }
    void write(std::string_view text) { writer_.write(text); }
    void writeLine(std::string_view text) { writer_.writeLine(text); }
    // Writes out what is buffered and puts the new file in place.
    void commit();

private:
    Replacement replacement_;  // destroyed after writer_, which may still flush into it
    TextWriter writer_;
};

}  // namespace korva
