/*
 * Compares what the code expects with what the name table and the text resources hold, and returns
 * the differences as readable sentences. The two Find functions only collect problems and write
 * nothing to the log; the two Check functions on top of them write one ERROR line per problem and
 * return the count. Name checks need just the name table, while the language check also opens each
 * text resource through the IO manager.
 */
#include "game/RV_NameCheck.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "Kernel/core/RV_Log.h"
#include "Kernel/resource/RV_IOManager.h"
#include "Kernel/resource/RV_NameServer.h"
#include "game/RV_LookedUpNames.h"
#include "platform/base/AsciiCase.h"

namespace {

struct FoundName {
    int32_t type = -1; // the group's type; -1 when no group holds the name
    ResourceID id = RV_NONE_ID;
};

// Found as the name table finds names (ASCII case folded), without the table's own miss line.
FoundName FindName(const CRV_NameServer& names, std::string_view name) {
    // Groups and entries are searched in order and the first match wins, so a name present in two
    // groups is judged by the earlier one. The ID is made from the two positions.
    for (int g = 0; g < names.GetGroupCount(); ++g) {
        const CRV_NameGroup* group = names.GetGroup(g);
        for (int e = 0; e < group->GetEntryCount(); ++e)
            if (plat::AsciiEqualNoCase(group->GetEntry(e)->m_szName, name))
                return {group->m_nType, MakeResourceID(uint32_t(g), uint32_t(e))};
    }
    return {};
}

// The name's ID when it is there with the right type; none (and a problem) otherwise.
ResourceID Check(const CRV_NameServer& names, std::string_view name, int32_t type,
                 std::string_view user, std::vector<std::string>& out) {
    const FoundName found = FindName(names, name);
    if (found.type < 0)
        out.push_back(std::string(name) + " is missing (" + std::string(user) + ")");
    else if (type != rv_names::kAny && found.type != type)
        out.push_back(std::string(name) + " is in a group of type " +
                      std::to_string(found.type) + ", not " + std::to_string(type) + " (" +
                      std::string(user) + ")");
    // A name in a group of the wrong type still gives its ID, so the order check of a family can
    // go on from it.
    return found.id;
}

} // namespace

std::vector<std::string> FindMissingNames(const CRV_NameServer& names) {
    std::vector<std::string> out;
    for (const RV_LookedUpName& n : g_aLookedUpNames)
        Check(names, n.name, n.type, n.user, out);
    for (const RV_LookedUpFamily& f : g_aLookedUpFamilies) {
        const std::string pattern(f.pattern);
        ResourceID firstID = RV_NONE_ID;
        for (int32_t i = f.first; i <= f.last; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, pattern.c_str(), i);
            // A name looked up on its own as well is told missing once.
            const bool single = std::any_of(std::begin(g_aLookedUpNames), std::end(g_aLookedUpNames),
                                            [&](const RV_LookedUpName& n) { return n.name == name; });
            // For a name with its own row in the single table, problems go to this throwaway list,
            // but the ID is still needed for the order check.
            std::vector<std::string> ignored;
            // If the first name has ID 500, number 5 of a family starting at 1 must have ID 504.
            // After a gap firstID stays none, which ends the order check for the rest of that
            // family while presence and type are still checked.
            const ResourceID id = Check(names, name, f.type, f.user, single ? ignored : out);
            // The code reaches the family as the first name's ID plus an offset. Past a missing
            // name every offset is off: the missing name is the one problem told.
            if (i == f.first || id == RV_NONE_ID)
                firstID = i == f.first ? id : RV_NONE_ID;
            else if (f.consecutive && firstID != RV_NONE_ID &&
                     id != firstID + ResourceID(i - f.first))
                out.push_back(std::string(name) + " is not " + std::to_string(i - f.first) +
                              " after the family's first name (" + std::string(f.user) + ")");
        }
    }
    return out;
}

std::vector<std::string> FindTextsWithoutBothLanguages(const CRV_NameServer& names,
                                                       const CRV_IOManager& io) {
    constexpr uint16_t kLanguages[] = {1049, 1033};
    std::vector<std::string> out;
    for (int g = 0; g < names.GetGroupCount(); ++g) {
        const CRV_NameGroup* group = names.GetGroup(g);
        if (group->m_nType != NT_TEXT)
            continue;
        for (int e = 0; e < group->GetEntryCount(); ++e) {
            const std::string name = group->GetEntry(e)->m_szName;
            plat::ResourceReader stream = io.OpenRead(MakeResourceID(uint32_t(g), uint32_t(e)));
            // A text resource: n, the n languages, the n lengths, then the texts.
            auto u16 = [&](uint16_t& v) {
                uint8_t b[2];
                if (stream.Read(b, 2) != 2)
                    return false;
                // The low byte comes first, whatever the machine's own byte order: the bytes 0x19
                // 0x04 give 0x0419, which is 1049.
                v = uint16_t(b[0] | b[1] << 8);
                return true;
            };
            uint16_t count = 0;
            // If the stream cannot be opened or is too short, count stays 0 and both vectors are
            // empty. Once one read fails, the && below keeps further ones from being tried.
            bool readable = stream && u16(count);
            std::vector<uint16_t> languages(count), lengths(count);
            for (uint16_t& l : languages)
                readable = readable && u16(l);
            for (uint16_t& l : lengths)
                readable = readable && u16(l);
            if (!readable) {
                out.push_back(name + " cannot be read as a text");
                continue;
            }
            for (uint16_t language : kLanguages) {
                // An entry of length zero counts as no text. Only the lengths are looked at; the
                // texts themselves are not read.
                bool present = false;
                for (size_t i = 0; i < count; ++i)
                    present = present || (languages[i] == language && lengths[i] > 0);
                if (!present)
                    out.push_back(name + " has no text in language " + std::to_string(language));
            }
        }
    }
    return out;
}

// Zero means that each text resource could be read and has a text in both languages.
size_t CheckTextLanguages(const CRV_NameServer& names, const CRV_IOManager& io) {
    const std::vector<std::string> problems = FindTextsWithoutBothLanguages(names, io);
    for (const std::string& p : problems)
        RV_GetLog().Write("ERROR: ").Write(p).Write("\n");
    return problems.size();
}

// The count lets the caller decide what missing names mean; nothing is stopped here.
size_t CheckLookedUpNames(const CRV_NameServer& names) {
    const std::vector<std::string> problems = FindMissingNames(names);
    for (const std::string& p : problems)
        RV_GetLog().Write("ERROR: the name table: ").Write(p).Write("\n");
    return problems.size();
}
