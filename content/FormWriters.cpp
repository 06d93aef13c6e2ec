/*
 * Serialises a form through the engine's own record writer and stores the result in a content
 * entry. MemorySink collects the bytes and, separately, the IDs in the order the form writes them;
 * SetForm turns those IDs into side names.
 */
#include "content/FormWriters.h"

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/resource/RV_MemoryWriter.h"
#include "content/SceneWriters.h"

namespace content {

namespace {

class MemorySink final : public CRV_RecordSink {
public:
    void Write32(uint32_t value) override { m_writer.Write32(value); }
    void WriteBlock(const void* record, size_t capacity) override {
        m_writer.WriteBlock(record, capacity);
    }
    void WriteName(ResourceID id) override { m_ids.push_back(id); }
    FormFile Take() { return {m_writer.Take(), std::move(m_ids)}; }

private:
    CRV_MemoryWriter m_writer;
    std::vector<ResourceID> m_ids;
};

Entry& EntryOf(Content& content, ResourceID id) {
    const int group = GroupOfID(id);
    if (id == RV_NONE_ID || group >= int(content.Groups().size()) ||
        EntryOfID(id) >= content.GetGroup(group).entries.size())
        throw ContentError("no entry for the form ID " + std::to_string(id));
    return content.GetGroup(group).entries[EntryOfID(id)];
}

} // namespace

FormFile SerializeForm(CRV_Form& form) {
    MemorySink sink;
    try {
        form.WriteRecord(sink);
    } catch (const CRV_Exeption& e) {
        throw ContentError(std::string("a form cannot be written: ") + e.what());
    }
    return sink.Take();
}

void SetForm(Content& content, ResourceID id, CRV_Form& form) {
    // Called only for its check, so a bad ID throws before the form is touched.
    EntryOf(content, id);
    // Set before serialising, because the written record carries this ID.
    form.GetFormID() = id;
    FormFile file = SerializeForm(form);
    std::vector<std::string> names;
    // Names are resolved before the entry changes, so an unknown ID leaves its old contents whole.
    for (ResourceID side : file.sideIDs)
        names.push_back(NameOfID(content, side));
    Entry& entry = EntryOf(content, id);
    entry.bytes = std::move(file.bytes);
    entry.sideNames = std::move(names);
    entry.sidePath = SidePath::Appended;
}

ResourceID AddForm(Content& content, int group, std::string name, CRV_Form& form) {
    // The entry comes first because the form needs its ID.
    const ResourceID id = content.AddEntry(group, std::move(name));
    SetForm(content, id, form);
    return id;
}

} // namespace content
