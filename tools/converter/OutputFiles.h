// Where a group's WAVE file goes, and the .part files being written: remembered so that a
// signal that ends the program removes them.
#pragma once

#include <mutex>
#include <string>

namespace tollvane {

enum class OutputKind {
    File,         // a regular file, or nothing yet: it is written
    NotAFile,     // a device, a FIFO, a socket or a folder: never replaced
    DanglingLink, // a symbolic link to nothing (an unmounted disk, say): not written
    ForeignLink,  // a link the system would not follow (another user's, in a shared folder)
};

// Whether a symbolic link may be followed, as the system's guard for shared folders decides
// (fs.protected_symlinks), so that a link that another user plants in /tmp cannot send a write
// to a file of ours: the link is the follower's own, or its folder is not both sticky and
// world-writable, or the link's owner owns that folder. Decided here whatever the system's
// setting, since the links are read and followed by name here, where the system's guard is not
// consulted.
bool MayFollowLink(unsigned linkOwner, unsigned folderMode, unsigned folderOwner,
                   unsigned follower);

// Where the WAVE for an output line goes. A symbolic link is written through: the file it
// leads to is replaced in its own folder and the link stays. Every link of the chain must be one
// MayFollowLink allows, or the output is refused.
struct OutputPlace {
    OutputKind kind = OutputKind::File;
    std::string target; // the file to replace (the output itself, or the link's target)
};
OutputPlace PlaceOutput(const std::string& output);

// The folder part of a path with its trailing '/', or "" for a bare name.
std::string FolderOf(const std::string& path);

// Makes SIGINT, SIGTERM and SIGHUP end the program as they would, after removing the .part
// files being written (a thread of its own waits for them). Called first in main, before any
// other thread exists, so that no other thread takes these signals.
void RemovePartsOnSignals();

// The lock over the list of .part files being written. It is held while a .part is created,
// renamed or removed, so that none is made or renamed after the signal's thread has taken it.
std::unique_lock<std::mutex> LockParts();
// Adds `part`, the name of the open file `fd`, to the list, or takes it out (no longer ours to
// remove). Called under LockParts. A signal removes a listed name only while it still holds
// that file.
void RememberPart(const std::string& part, int fd);
void ForgetPart(const std::string& part);

} // namespace tollvane
