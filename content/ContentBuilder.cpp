/*
 * Turns groups of named entries, held in memory, into a pack file, a tree of loose files with
 * their side files, and files at fixed program paths. An entry's ID is its group's position
 * combined with its own position in that group, so the order in which content is added decides the
 * IDs that rules and references depend on. BuildPack and WriteLooseTree run CheckContent first and
 * throw ContentError when it reports a problem. FillNameTable gives packed entries the offsets at
 * which BuildPack then writes their bytes, so both must walk the content in the same order.
 * WriteOutput combines the two forms, building them in a stage folder before moving them into
 * place. ReadMsg and BuildMsg read and write the text resources.
 */
#include "content/ContentBuilder.h"
#include "content/TextFit.h"

#include "Kernel/resource/RV_IDNameServer.h"
#include "Kernel/resource/RV_IOManager.h"
#include "platform/base/AsciiCase.h"
#include "platform/base/Files.h"
#include "platform/base/Paths.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

namespace content {

namespace {

// The largest int32_t value. FillNameTable stores pack offsets as int32_t, so this limit, checked
// by CheckContent, keeps its casts from changing an offset.
constexpr uint64_t kMaxPackSize = 0x7FFFFFFF;
// Beside the output while it is built, and the previous loose tree while it is replaced.
constexpr const char* kStageFolder = ".velmorin-content.new";
constexpr const char* kOldFolder = ".velmorin-content.old";

// Spells an ID for messages. A 32-bit ID needs at most 11 bytes here, "0xFFFFFFFF" and the
// terminator, so the buffer has room to spare.
std::string Hex(ResourceID id) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", id);
    return buf;
}

// "a/b/c.dat" gives "a/b". A bare file name gives ".", so the caller still has a real folder to
// create.
std::string ParentFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Empty parts are kept on purpose: "a\\\\b" in a literal, two separators in a row, gives "a", ""
// and "b", and a trailing separator gives a last empty part. CheckProgramFile relies on this to
// refuse such paths. Even an empty path gives one empty part, so the result has at least one
// element.
std::vector<std::string> ProgramFileParts(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = path.find('\\', start);
        // For the last part `end` is npos; the count is then far too large and substr cuts it to
        // what is left.
        parts.push_back(path.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// Creates the missing folders above the file, then replaces it. Both failures become ContentError,
// the one type WriteOutput catches around its staging.
void WriteFileOrThrow(const std::string& path, std::string_view bytes) {
    if (!plat::CreateFolders(ParentFolder(path)))
        throw ContentError("cannot create the folder of " + path);
    std::string error;
    if (!plat::ReplaceFileAtomically(path, bytes, 0644, &error))
        throw ContentError("cannot write " + path + ": " + error);
}

// The path relative to the loose tree as the engine resolves it on disk: '\\' and '/' separate,
// empty and "." components vanish, ASCII letters match in any case. Nullopt for a path that
// leaves the tree (the engine refuses those).
std::optional<std::string> FoldedDiskPath(std::string_view relative) {
    const auto parts = plat::EnginePathParts(relative);
    if (!parts)
        return std::nullopt;
    // "\Objects\.\Parent.GOD" becomes "objects/parent.god". If no component remains the result is
    // an empty string, not nullopt, so CheckContent tests for both.
    std::string out;
    for (const std::string& part : *parts)
        out += (out.empty() ? "" : "/") + plat::AsciiLowerCopy(part);
    return out;
}

// A name whose last component is empty or "." names a folder: no file can be written there.
bool NamesAFolder(std::string_view name) {
    const size_t slash = name.find_last_of("\\/");
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    // ".." counts as well: "Sub\.." stays inside the tree but still ends at a folder.
    return last.empty() || last == "." || last == "..";
}

// The side file's path relative to the loose tree: the entry's path with ".hde" appended, or
// with its last four characters replaced (none for a shorter name).
std::optional<std::string> SideRelative(const Group& group, const Entry& entry) {
    const std::string relative = group.directory + entry.name;
    if (entry.sidePath == SidePath::Appended)
        return relative + CRV_IDNameServer::kSuffix;
    // The length tested is that of the entry's own name, not of the whole path, so the cut cannot
    // reach into the group's directory. The last four bytes go whatever they are: "Parent.god"
    // becomes "Parent.hde", but "Table" becomes "T.hde".
    if (entry.name.size() < 4)
        return std::nullopt;
    return relative.substr(0, relative.size() - 4) + CRV_IDNameServer::kSuffix;
}

// Names that stand for the ID none. CheckContent refuses them as entry names and does not look
// them up as side names. The second spelling is compared as raw bytes, since the folding changes
// ASCII letters alone.
bool MeansNone(std::string_view name) {
    const std::string folded = plat::AsciiLowerCopy(name);
    return folded == "none" || folded == "(\xED\xE5\xF2)";
}

// Joins the problems into one ContentError, one indented line for each. BuildPack and
// WriteLooseTree call it before they produce anything, so WriteOutput, which uses both, runs the
// check twice.
void ThrowOnProblems(const Content& content) {
    const auto problems = CheckContent(content);
    if (problems.empty())
        return;
    std::string text = "the content has problems:";
    for (const auto& p : problems)
        text += "\n  " + p;
    throw ContentError(text);
}

} // namespace

// The returned index is the group's position and becomes the group part of its entries' IDs.
// Adding a group ahead of others therefore shifts the IDs of those that follow.
int Content::AddGroup(std::string name, int32_t type, std::string directory, std::string second,
                      int32_t flag) {
    Group g;
    g.name = std::move(name);
    g.type = type;
    g.directory = std::move(directory);
    g.second = std::move(second);
    g.flag = flag;
    m_groups.push_back(std::move(g));
    return static_cast<int>(m_groups.size() - 1);
}

// Chooses how the side file is named. "Parent.god" in an object group has its side file at
// "Parent.hde"; a "Parent.god" in a group of, say, type NT_TEXT would have it at "Parent.god.hde".
SidePath SidePathForType(int32_t type) {
    return type == NT_OBJECT || type == NT_TEXTURE || type == NT_MATERIAL
               ? SidePath::ReplacesExtension
               : SidePath::Appended;
}

// The ID comes from the group index and the entry's position, so entries added later leave earlier
// IDs alone. Only the group index is checked here, which also stops a -1 from FindGroup; bad
// names, duplicates and sizes are left to CheckContent.
ResourceID Content::AddEntry(int group, std::string name, std::string bytes, bool loose,
                             std::vector<std::string> sideNames) {
    if (group < 0 || static_cast<size_t>(group) >= m_groups.size())
        throw ContentError("no group " + std::to_string(group) + " for " + name);
    Group& g = m_groups[static_cast<size_t>(group)];
    auto& entries = g.entries;
    entries.push_back(Entry{std::move(name), std::move(bytes), loose, std::move(sideNames),
                            SidePathForType(g.type), {}});
    return MakeResourceID(static_cast<uint32_t>(group), static_cast<uint32_t>(entries.size() - 1));
}

// Returns the first group whose name matches in any ASCII case, or -1.
int Content::FindGroup(std::string_view name) const {
    for (size_t g = 0; g < m_groups.size(); ++g)
        if (plat::AsciiEqualNoCase(m_groups[g].name, name))
            return static_cast<int>(g);
    return -1;
}

// Searches group by group and returns the first match, the one the engine would find for a
// repeated name. An entry in a later group with the same name cannot be reached through this.
ResourceID Content::FindID(std::string_view name) const {
    for (size_t g = 0; g < m_groups.size(); ++g)
        for (size_t e = 0; e < m_groups[g].entries.size(); ++e)
            if (plat::AsciiEqualNoCase(m_groups[g].entries[e].name, name))
                return MakeResourceID(static_cast<uint32_t>(g), static_cast<uint32_t>(e));
    return RV_NONE_ID;
}

// Each rule gives a first ID, how many entries must exist from there on, the type its group must
// have, and words for the message. They hold only while groups and entries are added in the
// matching order.
Rules EngineRules() {
    Rules r;
    r.fixed.push_back({0x110000, 10, NT_COMMAND, "the built-in commands"});
    r.fixed.push_back({0x1E0000, 2, NT_TRIGGER_KIND, "the trigger kinds"});
    r.fixed.push_back({0x30002, 1, NT_FORM, "a form"});
    return r;
}

// Gathers problems as text instead of stopping at the first; an empty result means the content
// passed. The first loop checks names, paths and sizes and collects the files, folders and side
// names that can be compared only once all groups have been seen. The rules come after that and
// are checked even when earlier problems were found.
std::vector<std::string> CheckContent(const Content& content, const Rules& rules) {
    std::vector<std::string> problems;
    const auto& groups = content.Groups();
    // The name table holds at most 65534 groups, and 65534 entries in each.
    if (groups.size() > 65534)
        problems.push_back("more than 65534 groups");
    std::map<std::string, std::string> seen; // folded name -> where
    // Every file the loose tree may hold (entries and side files), folded as the engine finds
    // them on disk, and the folders above them: a second writer of one file would silently
    // replace the first, and a file cannot also be a folder.
    std::map<std::string, std::string> files; // folded disk path -> whose
    std::map<std::string, std::string> folders; // folded folder path -> whose
    // Registers one file of the loose tree under its folded path. The first claimant stays in the
    // map, so a later one is reported together with it.
    auto claimFile = [&](const std::string& folded, const std::string& whose) {
        auto [it, fresh] = files.emplace(folded, whose);
        if (!fresh)
            problems.push_back(whose + " and " + it->second +
                               " are the same file in the loose tree");
        // Records the folders above the file: "objects/sub/x.god" adds "objects" and
        // "objects/sub".
        for (size_t slash = folded.find('/'); slash != std::string::npos;
             slash = folded.find('/', slash + 1))
            folders.emplace(folded.substr(0, slash), whose);
    };
    // Looked up after the loop, because a side name may refer to an entry of a later group.
    std::vector<std::pair<std::string, std::string>> sideNamesToFind; // side name, whose
    // Starts where FillNameTable starts its offsets, so the sum ends up as the end of the last
    // packed entry. It is 64 bits wide so that it can pass the 2 GiB limit without wrapping.
    uint64_t packSize = CRV_IOManager::kPackHeaderSize;
    for (size_t g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        const std::string where = "group " + std::to_string(g) + " (" + group.name + ")";
        if (group.name.empty())
            problems.push_back(where + ": the group has no name");
        const std::string& dir = group.directory;
        if (!dir.empty()) {
            // The length test catches "\" and "\\", which begin and end with a separator but name
            // no folder. The shortest form accepted has one letter between the two.
            if (dir.front() != '\\' || dir.back() != '\\' || dir.size() < 3)
                problems.push_back(where + ": the directory must be \"\\Folder\\\"");
            else if (!plat::EngineToDiskPath("/", dir))
                problems.push_back(where + ": the directory leaves the loose tree");
        }
        if (group.entries.size() > 65534)
            problems.push_back(where + ": more than 65534 entries");
        for (size_t e = 0; e < group.entries.size(); ++e) {
            const Entry& entry = group.entries[e];
            const std::string id =
                Hex(MakeResourceID(static_cast<uint32_t>(g), static_cast<uint32_t>(e)));
            if (entry.name.empty()) {
                problems.push_back(where + " entry " + id + ": empty name");
                // The remaining tests need a name. The problem just added already keeps this
                // content from being built.
                continue;
            }
            if (entry.name.size() >= CRV_IDNameServer::kRecordSize)
                problems.push_back("\"" + entry.name + "\": the name is longer than 511 bytes");
            // FillNameTable hands names over as C strings, so whatever follows a zero byte would
            // be lost.
            if (entry.name.find('\0') != std::string::npos)
                problems.push_back("\"" + entry.name + "\": the name holds a zero byte");
            const std::string folded = plat::AsciiLowerCopy(entry.name);
            if (MeansNone(entry.name))
                problems.push_back("\"" + entry.name + "\": the name means the ID none");
            // The map keeps the first ID for a name, so a third entry of that name is reported
            // against the first, not the second.
            auto [it, fresh] = seen.emplace(folded, id);
            if (!fresh)
                problems.push_back("\"" + entry.name + "\" " + id + ": the name repeats " +
                                   it->second + " (the engine finds only the first)");
            // Checked for packed entries too, since LooseScope::All writes them to the tree as
            // well.
            const auto disk = FoldedDiskPath(dir + entry.name);
            if (!disk || !plat::EngineToDiskPath("/", dir + entry.name))
                problems.push_back("\"" + entry.name + "\": the name leaves the loose tree");
            else if (NamesAFolder(entry.name) || disk->empty())
                problems.push_back("\"" + entry.name + "\": the name is a folder, not a file");
            else
                claimFile(*disk, "\"" + entry.name + "\"");
            if (entry.loose && dir.empty())
                problems.push_back("\"" + entry.name + "\": a loose entry needs a group directory");
            if (!entry.sideNames.empty() && entry.sidePath == SidePath::ReplacesExtension &&
                entry.name.size() < 4)
                problems.push_back("\"" + entry.name +
                                   "\": a name shorter than four bytes has no side-file path");
            else if (!entry.sideNames.empty() && disk && !disk->empty()) {
                // Two entries can collide here although their names differ: "A.tex" and "A.mat" in
                // the same directory, both replacing the extension and both with side names, claim
                // "a.hde".
                const std::string sideRelative = SideRelative(group, entry).value_or("");
                const auto sideDisk = FoldedDiskPath(sideRelative);
                if (!sideDisk || sideDisk->empty() || NamesAFolder(sideRelative))
                    problems.push_back("\"" + entry.name + "\": the side file has no path");
                else
                    claimFile(*sideDisk, "the side file of \"" + entry.name + "\"");
            }
            for (const auto& side : entry.sideNames) {
                // The name must be shorter than its record, so that the padding written by
                // WriteLooseTree leaves at least one zero byte to end it.
                if (side.size() >= CRV_IDNameServer::kRecordSize)
                    problems.push_back("\"" + entry.name + "\": a side-file name is too long");
                else if (side.find('\0') != std::string::npos)
                    problems.push_back("\"" + entry.name +
                                       "\": a side-file name holds a zero byte");
                else if (!MeansNone(side))
                    sideNamesToFind.emplace_back(side, entry.name);
            }
            if (!entry.loose)
                packSize += entry.bytes.size();
        }
    }
    // Compared only after all files are claimed, because the clash can appear in either order: a
    // file "sub" may be added before or after "sub\x.god".
    for (const auto& [folder, whose] : folders) {
        const auto file = files.find(folder);
        if (file != files.end())
            problems.push_back(file->second + " is a file where " + whose + " needs a folder");
    }
    // A side name must resolve when the engine reads it back, or the reference silently
    // becomes none.
    for (const auto& [side, whose] : sideNamesToFind)
        if (!seen.count(plat::AsciiLowerCopy(side)))
            problems.push_back("\"" + whose + "\": the side-file name \"" + side +
                               "\" is not a name of the content");
    if (packSize > kMaxPackSize)
        problems.push_back("the pack would exceed 2 GiB");
    // A trial run with a throwaway table finds limits of the name server that the checks above do
    // not cover. It waits until they pass, so it works on names that are neither empty nor cut by
    // a zero byte. Offsets are left out, as the pack is not being written here.
    if (problems.empty()) {
        CRV_NameServer names;
        try {
            FillNameTable(content, names, false);
            (void)names.SaveToBytes();
        } catch (const std::exception& e) {
            problems.push_back(std::string("the name table cannot be stored: ") + e.what());
        }
    }

    for (const FixedRule& rule : rules.fixed) {
        // The group index is tested before `groups` is indexed with it, and a missing group ends
        // this rule.
        const size_t g = GroupOfID(rule.first);
        const std::string what = rule.what + " at " + Hex(rule.first);
        if (g >= groups.size()) {
            problems.push_back(what + ": there is no group " + std::to_string(g));
            continue;
        }
        if (groups[g].type != rule.type)
            problems.push_back(what + ": group " + std::to_string(g) + " (" + groups[g].name +
                               ") has type " + std::to_string(groups[g].type) + ", not " +
                               std::to_string(rule.type));
        // Entries count from 0: a rule that starts at entry 2 with a count of 1 needs three
        // entries in the group.
        if (groups[g].entries.size() < EntryOfID(rule.first) + size_t(rule.count))
            problems.push_back(what + ": group " + std::to_string(g) + " has only " +
                               std::to_string(groups[g].entries.size()) + " entries");
    }
    for (const RequiredName& r : rules.required) {
        const ResourceID id = content.FindID(r.name);
        if (id == RV_NONE_ID)
            problems.push_back("\"" + r.name + "\" is missing (" + r.user + ")");
        else if (r.type != 0 && groups[GroupOfID(id)].type != r.type)
            problems.push_back("\"" + r.name + "\" is in a group of type " +
                               std::to_string(groups[GroupOfID(id)].type) + ", not " +
                               std::to_string(r.type) + " (" + r.user + ")");
    }
    // Text resources are parsed only when the rules name languages. Each entry of a text group
    // must then parse and hold a text that is not empty for each of those languages; if a language
    // occurs twice, the first text is the one judged.
    if (!rules.textLanguages.empty())
        for (const Group& group : groups) {
            if (group.type != NT_TEXT)
                continue;
            for (const Entry& entry : group.entries) {
                const std::optional<std::vector<MsgText>> texts = ReadMsg(entry.bytes);
                if (!texts) {
                    problems.push_back("\"" + entry.name + "\": not a text resource");
                    continue;
                }
                for (uint16_t language : rules.textLanguages) {
                    const auto it = std::find_if(texts->begin(), texts->end(), [&](const MsgText& t) {
                        return t.language == language;
                    });
                    if (it == texts->end() || it->text.empty())
                        problems.push_back("\"" + entry.name + "\": no text in language " +
                                           std::to_string(language));
                }
            }
        }
    // The names of a list must have IDs that rise by exactly one. With IDs 7, 8 and 10 the third
    // name is reported. The first break ends the list, as later names would be compared with a
    // wrong predecessor.
    for (const auto& list : rules.consecutive) {
        ResourceID previous = RV_NONE_ID;
        for (const auto& name : list) {
            const ResourceID id = content.FindID(name);
            if (id == RV_NONE_ID) {
                problems.push_back("\"" + name + "\": listed as consecutive but not found");
                break;
            }
            if (previous != RV_NONE_ID && id != previous + 1) {
                problems.push_back("\"" + name + "\" " + Hex(id) + " does not follow " +
                                   Hex(previous));
                break;
            }
            previous = id;
        }
    }
    for (std::string& p : CheckTextsFit(content))
        problems.push_back(std::move(p));
    return problems;
}

// Adds groups and entries in content order, so the table's positions agree with the IDs from
// AddEntry. With `packOffsets`, packed entries get running offsets: after the 8-byte header,
// entries of 100 and 40 bytes get 8 and 108, and the next one 148. A loose entry between them gets
// -1 and moves nothing; without `packOffsets` they all get -1. Throws when the name server refuses
// a group or an entry.
void FillNameTable(const Content& content, CRV_NameServer& names, bool packOffsets) {
    uint64_t offset = CRV_IOManager::kPackHeaderSize;
    for (size_t g = 0; g < content.Groups().size(); ++g) {
        const Group& group = content.Groups()[g];
        CRV_NameGroup* made =
            names.AddGroup(group.name.c_str(), group.second.c_str(), group.directory.c_str());
        if (!made)
            throw ContentError("the name table is full at group " + group.name);
        // AddGroup takes only the three strings, so type and flag are set on the group it returns.
        made->m_nType = group.type;
        made->m_nFlag = group.flag;
        for (const Entry& entry : group.entries) {
            int32_t at = -1;
            if (packOffsets && !entry.loose) {
                at = static_cast<int32_t>(offset);
                offset += entry.bytes.size();
            }
            if (!names.AddEntry(entry.name.c_str(), static_cast<int>(g), at,
                                static_cast<int32_t>(entry.bytes.size())))
                throw ContentError("the name table is full at entry " + entry.name);
        }
    }
}

// Lays out the pack as the tag, the table's offset, the packed entries back to back, and the name
// table at the end. With LooseScope::All no entry bytes go in: the table follows the header
// directly, at offset 8, and its entries have the offset -1.
std::string BuildPack(const Content& content, LooseScope scope) {
    ThrowOnProblems(content);
    const bool allLoose = scope == LooseScope::All;
    CRV_NameServer names;
    FillNameTable(content, names, !allLoose);
    plat::ByteWriter pack;
    pack.Bytes("GRES").U32(0); // the name table's offset, put in below
    // The tag and the 32-bit offset must fill exactly the header size that FillNameTable counts
    // from, or the stored offsets would all be wrong.
    static_assert(CRV_IOManager::kPackHeaderSize == 8);
    for (const Group& group : content.Groups())
        for (const Entry& entry : group.entries)
            if (!entry.loose && !allLoose)
                pack.Bytes(entry.bytes);
    // Position 4 is the field just after the tag. This has to happen before the table is appended,
    // while the pack's size is still the place where the table starts.
    pack.PutU32At(4, static_cast<uint32_t>(pack.Size()));
    std::vector<uint8_t> block;
    try {
        block = names.SaveToBytes();
    } catch (const std::exception& e) {
        throw ContentError(std::string("the name table cannot be stored: ") + e.what());
    }
    pack.Bytes(block.data(), block.size());
    return pack.Take();
}

void WritePack(const Content& content, const std::string& path) {
    WriteFileOrThrow(path, BuildPack(content));
}

// Works in passes: it resolves the paths of all entries in scope, removes stale side files, then
// writes. A path that cannot be resolved therefore throws before the disk is touched. The result
// counts files, not entries: an entry with side names adds two. Files of entries that the content
// does not have are not removed, which is why WriteOutput writes into a fresh stage folder.
size_t WriteLooseTree(const Content& content, const std::string& baseFolder, LooseScope scope) {
    ThrowOnProblems(content);
    struct Target {
        // Points into `content`, which must stay unchanged while the targets are in use.
        const Entry* entry;
        std::string path, sidePath; // no side path: the name is too short for its rule
    };
    std::vector<Target> targets;
    for (const Group& group : content.Groups()) {
        for (const Entry& entry : group.entries) {
            if (scope == LooseScope::LooseOnly && !entry.loose)
                continue;
            const std::string loose = CRV_IOManager::kLooseFolder;
            const auto path =
                plat::EngineToDiskPath(baseFolder, loose + group.directory + entry.name);
            const auto sideRelative = SideRelative(group, entry);
            const auto sidePath =
                sideRelative ? plat::EngineToDiskPath(baseFolder, loose + *sideRelative)
                             : std::nullopt;
            // A missing side path is accepted when the name is too short to have one, but not when
            // it exists and leads out of the tree.
            if (!path || (sideRelative && !sidePath))
                throw ContentError("\"" + entry.name + "\" leaves the loose tree");
            for (const auto& name : entry.sideNames)
                if (name.size() >= CRV_IDNameServer::kRecordSize)
                    throw ContentError("\"" + entry.name + "\": a side-file name is too long");
            targets.push_back({&entry, *path, sidePath.value_or("")});
        }
    }
    // Stale side files go before anything is written, so that the removal can never take a file
    // this build has just written.
    for (const Target& t : targets)
        if (t.entry->sideNames.empty() && !t.sidePath.empty())
            std::remove(t.sidePath.c_str()); // a stale side file would mislead the reader
    size_t written = 0;
    for (const Target& t : targets) {
        WriteFileOrThrow(t.path, t.entry->bytes);
        ++written;
        if (t.entry->sideNames.empty())
            continue;
        plat::ByteWriter side;
        // Side names are stored in order, one fixed-size record each: "Parent.god" is its 10 bytes
        // followed by kRecordSize - 10 zeros. The length check in the first loop keeps that
        // subtraction from going below zero.
        for (const auto& name : t.entry->sideNames)
            side.Bytes(name).Zeros(CRV_IDNameServer::kRecordSize - name.size());
        WriteFileOrThrow(t.sidePath, side.Data());
        ++written;
    }
    return written;
}

// The Development form writes all entries as loose files and leaves the pack with just its name
// table. Any other form writes only the entries marked loose and packs the rest. Program files are
// written in both, after the pack and the tree.
OutputSummary WriteOutput(const Content& content, const std::string& outFolder,
                          OutputForm form) {
    namespace fs = std::filesystem;
    const LooseScope scope =
        form == OutputForm::Development ? LooseScope::All : LooseScope::LooseOnly;
    const fs::path out = outFolder.empty() ? fs::path(".") : fs::path(outFolder);
    // Kept inside the output folder so that the finished parts can be renamed into place rather
    // than copied across file systems.
    const fs::path stage = out / kStageFolder;
    const fs::path old = out / kOldFolder;
    const fs::path packRelative = fs::path(CRV_IOManager::kPackFolder) / CRV_IOManager::kPackFileName;
    std::error_code ec;
    auto failed = [&](const std::string& what) {
        fs::remove_all(stage, ec);
        throw ContentError(what + (ec ? ": " + ec.message() : std::string()));
    };
    // Everything is built beside the output first; only then does it replace the previous
    // output, so a failure on the way leaves that whole.
    const std::string pack = BuildPack(content, scope);
    // Leftovers of a run that was cut short would get in the way: stage files would end up in the
    // new tree, and a filled old folder would block the rename of the present one.
    fs::remove_all(stage, ec);
    fs::remove_all(old, ec);
    ec.clear();
    OutputSummary summary;
    summary.packPath = (out / packRelative).string();
    summary.packBytes = pack.size();
    summary.treePath = (out / CRV_IOManager::kLooseFolder).string();
    try {
        WriteFileOrThrow((stage / packRelative).string(), pack);
        // Made even if no entry is loose, because the rename further down needs the folder to
        // exist.
        plat::CreateFolders((stage / CRV_IOManager::kLooseFolder).string());
        summary.looseFiles = WriteLooseTree(content, stage.string(), scope);
    } catch (const ContentError& e) {
        failed(e.what());
    }
    const fs::path tree = out / CRV_IOManager::kLooseFolder;
    const bool hadTree = fs::exists(tree, ec);
    if (hadTree) {
        fs::create_directories(old, ec);
        fs::rename(tree, old / CRV_IOManager::kLooseFolder, ec);
        if (ec)
            failed("cannot move the previous " + tree.string() + " aside");
    }
    fs::rename(stage / CRV_IOManager::kLooseFolder, tree, ec);
    if (!ec) {
        fs::create_directories(out / CRV_IOManager::kPackFolder, ec);
        fs::rename(stage / packRelative, out / packRelative, ec);
        if (ec)
            fs::rename(tree, stage / CRV_IOManager::kLooseFolder, ec);
    }
    if (ec) {
        const std::string reason = ec.message();
        if (hadTree)
            fs::rename(old / CRV_IOManager::kLooseFolder, tree, ec);
        fs::remove_all(old, ec);
        fs::remove_all(stage, ec);
        throw ContentError("cannot put the new output in place in " + out.string() + ": " + reason);
    }
    fs::remove_all(old, ec);
    fs::remove_all(stage, ec);
    // Files the game opens by path, each replaced whole.
    for (const Group& g : content.Groups())
        for (const Entry& e : g.entries) {
            if (e.programFile.empty())
                continue;
            // Keeps the path below the output folder and off the pack and the loose tree that were
            // just put in place.
            CheckProgramFile(e.programFile, "entry " + e.name);
            fs::path path = out;
            bool first = true;
            for (const std::string& part : ProgramFileParts(e.programFile)) {
                // The check ignores case, so a first part may spell the pack folder differently.
                // Using the constant's spelling puts the file in the existing folder instead of a
                // second one on a disk that tells case apart. Deeper parts keep their spelling.
                path /= first && plat::AsciiEqualNoCase(part, CRV_IOManager::kPackFolder)
                            ? std::string(CRV_IOManager::kPackFolder)
                            : part;
                first = false;
            }
            WriteFileOrThrow(path.string(), e.bytes);
            ++summary.programFiles;
        }
    return summary;
}

// Reads what BuildMsg writes: a count, all the language numbers, all the lengths, then the texts
// with nothing between them. A count of 0 with nothing after it is valid and gives an empty list,
// which differs from nullopt.
std::optional<std::vector<MsgText>> ReadMsg(std::string_view bytes) {
    plat::ByteReader r(bytes);
    const uint16_t n = r.U16();
    std::vector<MsgText> texts(n);
    std::vector<uint16_t> lengths(n);
    for (MsgText& t : texts)
        t.language = r.U16();
    for (uint16_t& length : lengths)
        length = r.U16();
    for (size_t i = 0; i < texts.size() && r; ++i) {
        const std::span<const uint8_t> text = r.Take(lengths[i]);
        texts[i].text.assign(reinterpret_cast<const char*>(text.data()), text.size());
    }
    // Bytes left over are refused just like a resource that ends too early, so the lengths must
    // account for the data exactly.
    if (!r || r.Remaining() != 0)
        return std::nullopt;
    return texts;
}

// Throws unless the path is relative, uses '\' alone as its separator and has no empty, "." or
// ".." part. `where` opens the message, to tell which entry the path belongs to.
void CheckProgramFile(const std::string& path, const std::string& where) {
    const std::vector<std::string> parts = ProgramFileParts(path);
    bool ok = !path.empty() && path.front() != '\\' && path.find('/') == std::string::npos &&
              path.find(':') == std::string::npos && !parts.empty();
    for (const std::string& part : parts)
        ok = ok && !part.empty() && part != "." && part != "..";
    // Anything under the loose folder is refused, since WriteOutput replaces that folder as a
    // whole. In the pack folder only the pack file itself is refused; other files may go there.
    if (ok && plat::AsciiEqualNoCase(parts.front(), CRV_IOManager::kLooseFolder))
        ok = false;
    if (ok && parts.size() == 2 && plat::AsciiEqualNoCase(parts[0], CRV_IOManager::kPackFolder) &&
        plat::AsciiEqualNoCase(parts[1], CRV_IOManager::kPackFileName))
        ok = false;
    if (!ok)
        throw ContentError(where + ": a program file is a relative path with '\\' between its "
                                   "folders, outside the pack and the loose tree, not \"" +
                           path + "\"");
}

// The count and the lengths are 16-bit fields, hence the two limits of 65535. A single text "Hi"
// takes 8 bytes: two each for the count, the language and the length, then the two letters.
std::string BuildMsg(const std::vector<MsgText>& texts) {
    if (texts.size() > 0xFFFF)
        throw ContentError("a text resource holds at most 65535 languages");
    ByteWriter w;
    w.U16(static_cast<uint16_t>(texts.size()));
    for (const auto& t : texts)
        w.U16(t.language);
    for (const auto& t : texts) {
        if (t.text.size() > 0xFFFF)
            throw ContentError("a text is longer than 65535 bytes");
        w.U16(static_cast<uint16_t>(t.text.size()));
    }
    for (const auto& t : texts)
        w.Bytes(t.text);
    return w.Take();
}

// The stored size includes the 8 bytes of the size and type fields themselves: a payload of 12
// bytes is written as 20, the type, then the payload.
ByteWriter& ByteWriter::Block(int32_t recordType, std::string_view payload) {
    I32(static_cast<int32_t>(payload.size() + 8)).I32(recordType).Bytes(payload);
    return *this;
}

} // namespace content
