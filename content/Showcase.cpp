/*
 * Checks that the content as a whole exercises a list of engine features, and returns one message
 * for each gap. MissingShowcase walks all entries and passes forms, descriptions and levels to a
 * reader that parses just enough of the stored bytes to record features in one shared Seen. Only
 * after the walk are the gaps reported, since a feature may turn up in any entry. An empty result
 * means nothing is missing and every parsed entry was readable.
 */
#include "content/Showcase.h"

#include <algorithm>
#include <set>

#include "Kernel/forms/RV_Control.h"
#include "game/RV_LookedUpNames.h"
#include "platform/base/AsciiCase.h"
#include "platform/base/ByteReader.h"

namespace content {

namespace {

// Offsets in the stored records (the form record, the description header, the level object).
constexpr size_t kControlFlagsOffset = 68; // the form's low byte: drawn through its texture
constexpr size_t kFormChildCountOffset = 148;
constexpr size_t kFormRecordSize = 160;
constexpr size_t kDescAutomatOffset = 8;
constexpr size_t kDescSpawnList1Offset = 84;
constexpr size_t kDescSpawnList2Offset = 88;
constexpr size_t kDescHeaderSize = 120;
constexpr size_t kLevelRecordSize = 128;
constexpr int kRecordPathWord = 15, kRecordFlagsWord = 18, kRecordSpawnerCountWord = 26;
constexpr uint32_t kStartHidden = 0x04;
// Three 4-byte words per entry: object, weight and multiplier, as BuildLevel writes them.
constexpr size_t kSpawnerEntrySize = 12;
constexpr int kLevelIdLists = 4;

struct Kind {
    uint32_t code;
    const char* name;
};
constexpr Kind kControlKinds[] = {
    {CT_BUTTON, "button"},
    {CT_PICTURE, "picture"},
    {CT_TEXT_LABEL, "text label"},
    {CT_NUMBER_LABEL, "number label"},
    {CT_CHECK_BOX, "check box"},
    {CT_SLIDER, "slider"},
    {CT_EDIT_BOX, "edit box"},
    {CT_MESSAGE_LABEL, "message label"},
    {CT_FONT_LABEL, "font label"},
    {CT_ANIMATED_PICTURE, "animated picture"},
    {CT_STRING_LABEL, "string label"},
    {CT_LIST_BOX, "list box"},
};

// Gathered over all entries; the readers only add to it and never clear anything.
struct Seen {
    std::set<uint32_t> controls;
    bool renderToTexture = false;
    bool spawnList = false;
    std::set<ResourceID> automats;
    bool zone = false, path = false, hidden = false;
};

// The offset is capped at the end because substr throws std::out_of_range beyond it.
uint32_t WordAt(std::string_view bytes, size_t offset) {
    plat::ByteReader in(bytes.substr(std::min(offset, bytes.size())));
    return in.U32();
}

// A form: its record, then per child a type code and a record whose first word is its size.
bool ReadForm(std::string_view bytes, Seen& seen) {
    // Length comes first, so the fixed offsets read below lie inside the record; the first word
    // must then give the expected size.
    if (bytes.size() < kFormRecordSize || WordAt(bytes, 0) != kFormRecordSize)
        return false;
    if ((WordAt(bytes, kControlFlagsOffset) & 0xFFu) != 0)
        seen.renderToTexture = true;
    // Only the low 16 bits hold the count, so the upper half is masked off.
    const uint32_t children = WordAt(bytes, kFormChildCountOffset) & 0xFFFFu;
    plat::ByteReader in(bytes.substr(kFormRecordSize));
    for (uint32_t i = 0; i < children; ++i) {
        const uint32_t code = in.U32();
        const uint32_t size = in.U32();
        // A record's size includes its own size word, which has just been read: a size of 40
        // leaves 36 bytes to skip. Sizes under 8 are refused, which also keeps the subtraction
        // from wrapping.
        if (!in || size < 8 || !in.Skip(size - 4))
            return false;
        seen.controls.insert(code);
    }
    return true;
}

bool ReadDescription(std::string_view bytes, Seen& seen) {
    if (bytes.size() < kDescHeaderSize || WordAt(bytes, 0) != kDescHeaderSize)
        return false;
    // Goes in even when it is RV_NONE_ID, which matters for the automat check in MissingShowcase.
    seen.automats.insert(ResourceID(WordAt(bytes, kDescAutomatOffset)));
    if ((WordAt(bytes, kDescSpawnList1Offset) & 0xFFFFu) != 0 ||
        (WordAt(bytes, kDescSpawnList2Offset) & 0xFFFFu) != 0)
        seen.spawnList = true;
    return true;
}

// A level: the header and the grid (blocks, size first), three sections of objects with their
// spawner entries, four ID lists, then the force zones.
bool ReadLevel(std::string_view bytes, Seen& seen) {
    plat::ByteReader in(bytes);
    // Steps over both blocks by their stored sizes, so their contents don't matter here; the
    // 92-byte header is 4 bytes of size and 88 skipped.
    for (int block = 0; block < 2; ++block) {
        const uint32_t size = in.U32();
        if (!in || size < 8 || !in.Skip(size - 4))
            return false;
    }
    for (int section = 0; section < 3; ++section) {
        const uint16_t n = in.U16();
        // Testing the reader on each pass ends the loop early when the bytes run out, instead of
        // going through up to 65535 empty records.
        for (uint16_t i = 0; in && i < n; ++i) {
            int32_t record[kLevelRecordSize / 4] = {};
            for (int32_t& w : record)
                w = in.I32();
            if (record[kRecordPathWord] != int32_t(RV_NONE_ID))
                seen.path = true;
            if (uint32_t(record[kRecordFlagsWord]) & kStartHidden)
                seen.hidden = true;
            // The spawner entries follow their record directly and must be skipped to reach the
            // next one: a count of 3 skips 36 bytes.
            in.Skip((uint32_t(record[kRecordSpawnerCountWord]) & 0xFFFFu) * kSpawnerEntrySize);
        }
    }
    for (int list = 0; list < kLevelIdLists; ++list)
        in.Skip(size_t(in.U16()) * 4);
    // Parsing ends at the zone count. The zones themselves and the puzzle pieces after them are
    // not examined.
    const uint16_t zones = in.U16();
    if (!in)
        return false;
    if (zones > 0)
        seen.zone = true;
    return true;
}

// Ignores ASCII case, so "A.LVL" matches ".lvl". The length test comes first because the
// subtraction would wrap for a shorter name.
bool EndsWith(std::string_view name, std::string_view tail) {
    return name.size() >= tail.size() &&
           plat::AsciiEqualNoCase(name.substr(name.size() - tail.size()), tail);
}

} // namespace

std::vector<std::string> MissingShowcase(const Content& content) {
    Seen seen;
    std::vector<std::string> problems;
    for (const Group& g : content.Groups())
        for (const Entry& e : g.entries) {
            // An entry that has a name but no bytes yet is passed over, not reported as
            // unreadable.
            if (e.bytes.empty())
                continue;
            bool ok = true;
            // Forms and descriptions are recognised by their group's type, levels by their name's
            // ending. Anything else keeps ok true and is not parsed.
            if (g.type == NT_FORM)
                ok = ReadForm(e.bytes, seen);
            else if (g.type == NT_OBJECT)
                ok = ReadDescription(e.bytes, seen);
            else if (EndsWith(e.name, ".lvl"))
                ok = ReadLevel(e.bytes, seen);
            if (!ok)
                problems.push_back(e.name + ": its bytes cannot be read");
        }
    for (const Kind& k : kControlKinds)
        if (!seen.controls.count(k.code))
            problems.push_back(std::string("no form holds any ") + k.name);
    if (!seen.renderToTexture)
        problems.push_back("no form is drawn through its own texture");
    if (!seen.spawnList)
        problems.push_back("no object description has a spawn list");
    if (!seen.zone)
        problems.push_back("no level has a force zone");
    if (!seen.path)
        problems.push_back("no level object travels a path");
    if (!seen.hidden)
        problems.push_back("no level object starts hidden");
    for (const RV_LookedUpName& n : g_aLookedUpNames) {
        if (n.type != rv_names::kAutomat)
            continue;
        const ResourceID id = content.FindID(n.name);
        // The test for none must stay: a description without an automat puts RV_NONE_ID in the
        // set, so a name the content lacks would otherwise count as found.
        if (id == RV_NONE_ID || !seen.automats.count(id))
            problems.push_back("no object description names the automat " + std::string(n.name));
    }
    return problems;
}

} // namespace content
