#pragma once
// The content builder's core: a description of the name table (groups in order, their entries
// with their bytes), the checks of what the engine relies on, and the writers of the pack
// "Resource.tdf", the loose tree "SRC_Resource" with its ".hde" side files, and text resources.
// Names and texts are Windows-1251 bytes, as the engine stores them.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Kernel/resource/RV_NameServer.h"
#include "platform/base/ByteReader.h"

namespace content {

class ContentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a resource's ".hde" side file lies: its path with ".hde" appended (sprites, fonts,
// levels, weapons), or its path with the last four characters (the extension) replaced by ".hde"
// (object descriptions, textures, materials).
enum class SidePath { Appended, ReplacesExtension };

// The rule of a group's type: descriptions, textures and materials replace the extension.
SidePath SidePathForType(int32_t type);

struct Entry {
    std::string name;
    std::string bytes;
    // Listed without a position (offset -1): read from the loose tree even in pack mode.
    bool loose = false;
    // The names of the IDs the record holds, in its field order: written to the ".hde" side file
    // when the entry is written as a loose file ("None" for the ID none).
    std::vector<std::string> sideNames;
    SidePath sidePath = SidePath::Appended; // AddEntry sets the rule of the group's type
    // Also written as this file of the program folder ("Resource\Music\Menu.wav"): files the
    // game opens by path rather than by ID. Empty for none.
    std::string programFile;
};

struct Group {
    std::string name;
    std::string second;
    std::string directory; // "" or "\Folder\" (the loose tree's folder of the group)
    int32_t type = 0;      // CRV_NameType
    int32_t flag = 0;
    std::vector<Entry> entries;
};

class Content {
public:
    // Appends a group; returns its index (the high half of its entries' IDs).
    int AddGroup(std::string name, int32_t type, std::string directory = {},
                 std::string second = {}, int32_t flag = 0);
    // Appends an entry to a group; returns its ID. Throws ContentError for a missing group.
    ResourceID AddEntry(int group, std::string name, std::string bytes = {}, bool loose = false,
                        std::vector<std::string> sideNames = {});

    const std::vector<Group>& Groups() const { return m_groups; }
    Group& GetGroup(int index) { return m_groups.at(static_cast<size_t>(index)); }
    const Group& GetGroup(int index) const { return m_groups.at(static_cast<size_t>(index)); }
    // The first group with this name (ASCII case folded), or -1.
    int FindGroup(std::string_view name) const;
    // The ID of the first entry with this name (ASCII case folded, as the engine finds it), or
    // none.
    ResourceID FindID(std::string_view name) const;

private:
    std::vector<Group> m_groups;
};

// IDs the engine hard-wires: `count` consecutive entries from `first` in a group of `type`.
struct FixedRule {
    ResourceID first;
    int count;
    int32_t type;
    std::string what;
};

// A name the code looks up by its text: it must be in a group of `type` (0: any).
struct RequiredName {
    std::string name; // Windows-1251
    int32_t type = 0;
    std::string user; // who looks it up, for the report
};

struct Rules {
    std::vector<FixedRule> fixed;
    // Names that code addresses as first ID + index: each list must have consecutive IDs.
    std::vector<std::vector<std::string>> consecutive;
    std::vector<RequiredName> required;
    // Every text resource must hold a non-empty text in each of these languages.
    std::vector<uint16_t> textLanguages;
};

// The fixed IDs of the engine: the ten built-in commands 0x110000-0x110009, the two trigger
// kinds 0x1E0000-0x1E0001, the form 0x30002.
Rules EngineRules();

// Every problem found, one line each (empty when the content is sound): empty, over-long
// (more than 511 bytes) or repeated names, names with a zero byte or meaning none, groups
// without a name, bad group directories, loose entries without a directory, names that would
// leave the loose tree or name a folder, two entries or side files on one file of the loose tree
// (compared as the engine finds them: ASCII case folded) or a file where a folder must be, side
// names that are too long or not names of the content, a name table over 65535 bytes, a pack
// over 2 GiB, broken rules, required names that are missing or in a group of another type,
// texts that are not text resources or lack a required language, and forms' fixed texts that do
// not fit their labels, buttons or forms (content/TextFit.h).
std::vector<std::string> CheckContent(const Content& content, const Rules& rules = {});

// Fills an empty name table with the content's groups and entries. With `packOffsets`, entries
// get their positions in the pack BuildPack makes (loose ones -1); without, all are -1.
void FillNameTable(const Content& content, CRV_NameServer& names, bool packOffsets);

enum class LooseScope {
    LooseOnly, // entries marked loose (beside a pack)
    All,       // every entry (the development tree)
};

// The pack's bytes: "GRES", the name table's offset, the resources back to back from offset 8,
// then the scrambled name table. With LooseScope::All, the development form: the name table
// alone, every entry listed without a position so the engine reads it from the loose tree.
// Throws ContentError when CheckContent finds a problem.
std::string BuildPack(const Content& content, LooseScope scope = LooseScope::LooseOnly);
// Writes the pack to `path` atomically, creating its folder.
void WritePack(const Content& content, const std::string& path);

// Writes the entries as files under `baseFolder`/SRC_Resource (group directory, name; names in
// UTF-8 on disk) with their ".hde" side files; returns how many files it wrote.
size_t WriteLooseTree(const Content& content, const std::string& baseFolder, LooseScope scope);

enum class OutputForm {
    Pack,        // RESOURCE/Resource.tdf with the resources; the loose entries in SRC_Resource
    Development, // every entry in SRC_Resource; RESOURCE/Resource.tdf holds only the name table
};
struct OutputSummary {
    std::string packPath, treePath;
    size_t packBytes = 0;
    size_t looseFiles = 0; // entries and side files in the tree
    size_t programFiles = 0;
};
// Writes the game's content into `outFolder`: RESOURCE/Resource.tdf and the whole SRC_Resource
// tree, both built beside it first and then renamed into place, so that a failure leaves the
// previous output as it was. The previous SRC_Resource is replaced, not merged.
// The entries' program files are written under `outFolder` once the rest is in place, each
// replaced whole; a first folder named like the pack's folder (any letter case) is that folder.
OutputSummary WriteOutput(const Content& content, const std::string& outFolder, OutputForm form);
// A program file's path as the entry gives it: relative, '\' between folders, no "." or ".."
// part, not inside the pack's file or the loose tree. ContentError naming `where` otherwise.
void CheckProgramFile(const std::string& path, const std::string& where);

// A text resource (".msg"): n, the n language IDs, the n lengths, the texts.
struct MsgText {
    uint16_t language;
    std::string text; // Windows-1251, at most 65535 bytes
};
std::string BuildMsg(const std::vector<MsgText>& texts);
// The texts of a text resource; none for bytes that are not one (short, or with bytes left over).
std::optional<std::vector<MsgText>> ReadMsg(std::string_view bytes);

// Little-endian bytes for records and resources: the platform's writer, and data blocks.
class ByteWriter : public plat::ByteWriter {
public:
    // A data block: its size (8 + payload), its record type, the payload.
    ByteWriter& Block(int32_t recordType, std::string_view payload);
};

} // namespace content
