// Triggers: hand-built resources read and run, writer round trips in pack and loose mode, the
// comparison's operators, damaged resources refused, the deferred one-time reload, and named
// variables published into server cells and given back at unload.
#include <cmath>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "Kernel/core/RV_Messages.h"
#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_TriggerServer.h"
#include "content/FormWriters.h"
#include "content/TriggerWriters.h"
#include "platform/base/ByteReader.h"
#include "tests/Kernel/forms/FormTestSupport.h"
#include "tests/support/ResourceTestHelpers.h"

using namespace formtest;
using content::FloatBits;

namespace {

// Each test puts resources into a TriggerContent, wraps it in a Running, loads triggers with
// GetTrigger and steps them with Frame. The content has to be finished before Running is built,
// because the host takes it in its constructor. What happened is read back from three places: the
// calls the Custom handler noted, the level requests the host recorded, and the log or the fatal
// message. Cases in a table copy one prepared content, so each starts from the same IDs. The
// global g_bReloadAllowed is shared by all the tests, and Running sets it again each time.
constexpr int kKindGroup = 0x1E;
constexpr int32_t kOpGreater = CMP_GREATER;

// The form test groups (0..17), then: 18 Conditions, 19 Actions, 20 Triggers, 21 Levels,
// 22 Markers, fillers, 30 TriggerKinds (Compare, Reload, Custom).
struct TriggerContent : FormContent {
    // Group numbers as AddGroup returned them; the tests need them to add entries by hand and to
    // reach an entry's bytes or side names.
    int conditions, actions, triggers, levels, markers;
    ResourceID hint, tmpLevel, marker, custom;
    // The order of the calls is part of the setup. A group's number goes into the IDs of its
    // entries, so a group added in between would move the later ones and the IDs the tests rely
    // on.
    TriggerContent() {
        conditions = c.AddGroup("Conditions", NT_CONDITION_LIST, "\\Conditions\\");
        actions = c.AddGroup("Actions", NT_ACTION_LIST, "\\Actions\\");
        triggers = c.AddGroup("Triggers", NT_TRIGGER, "\\Triggers\\");
        levels = c.AddGroup("Levels", 5, "\\Levels\\");
        // The only level in the content, so a recorded level request can be checked against this
        // one ID.
        tmpLevel = c.AddEntry(levels, "Tmp.lvl", "L");
        markers = c.AddGroup("Markers", 0);
        marker = c.AddEntry(markers, "Marker");
        // Pads the numbering until the next group added gets number kKindGroup. With Markers at 22
        // this adds groups 23 to 29, and TriggerKinds becomes 30.
        for (int g = markers + 1; g < kKindGroup; ++g)
            c.AddGroup("Filler" + std::to_string(g), 0);
        const int kinds = c.AddGroup("TriggerKinds", NT_TRIGGER_KIND);
        c.AddEntry(kinds, "Compare");
        c.AddEntry(kinds, "Reload");
        // Third entry of the group, after the two kinds the server handles itself. Running gives
        // this one a handler that records its calls.
        custom = c.AddEntry(kinds, "Custom");
        CRV_Form f(nullptr, nullptr, nullptr);
        f.SetPosition({250, 40, 0});
        // A real form written by the form writer, since the round trip test has the server find it
        // and bind it as a parameter's target.
        hint = content::AddForm(c, forms, "Hint.frm", f);
    }
    // A list of `kind` with items {item kind, flag, ID}.
    ResourceID List(bool condition, const std::string& name, ResourceID kind,
                    std::vector<TriggerListItem> items) {
        content::TriggerListSpec spec;
        spec.kind = kind;
        spec.items = std::move(items);
        // The flag chooses the group and nothing else; condition lists and action lists are
        // written from the same kind of spec.
        return content::AddTriggerList(c, condition ? conditions : actions, name, spec);
    }
    // With flag 1 the ID names a variable under which the parameter's value is published. The
    // tests that do not publish pass flag 0 and the marker's ID.
    static TriggerListItem Item(int32_t kind, int32_t flag, ResourceID id) {
        TriggerListItem item;
        item.nKind = kind;
        item.nFlag = flag;
        item.nID = id;
        return item;
    }
    // A comparison "object with tag > value".
    ResourceID Comparison(const std::string& name) {
        // Two items, matching the two parameters Compare makes: the object first, then the number.
        // A trigger must give a list as many parameters as it has items, or it is refused as
        // damaged.
        return List(true, name, RV_TRIGGER_KIND_COMPARE,
                    {Item(TIK_OBJECT, 0, marker), Item(0, 0, marker)});
    }
    // The use that goes with a Comparison list. The tag sits in the first parameter, while the
    // operator sits in the second, beside the number it applies to. The number is stored as the
    // bits of a float in an integer field, so 10 is written as 0x41200000 and not as 10.
    static content::TriggerListUse Compare(ResourceID list, int32_t tag, int32_t op, float value) {
        return {list, {{0, tag, TIK_OBJECT}, {op, FloatBits(value), 0}}};
    }
};

// The frame for triggers: objects by tag, recorded level requests, the form frame's variables.
class TriggerHost : public FormHost {
public:
    using FormHost::FormHost;
    // Returns null for a tag that was not set up; the "unknown tag" case depends on that.
    CRV_GameObject* FindObjectByTag(int32_t tag) override {
        auto it = objects.find(tag);
        return it == objects.end() ? nullptr : it->second.get();
    }
    // Only notes the request and switches nothing, so a test can look at the rest of the pass and
    // then unload by itself.
    void RequestLevel(ResourceID id) override { requests.push_back(id); }
    // Creates the object at the first call for a tag and moves the same one at later calls. Its
    // address stays the same, so a trigger that bound it while loading sees the new position at
    // the next update.
    CRV_GameObject& Object(int32_t tag, float x) {
        auto& o = objects[tag];
        if (!o)
            o = std::make_unique<CRV_GameObject>(nullptr, nullptr, nullptr);
        // Only x differs between calls. The comparisons in these tests follow it: an object at 150
        // passes "> 100", one at 0 does not.
        o->SetPosition({x, 0, 0});
        return *o;
    }
    // The host owns the objects; triggers hold plain pointers to them in pTarget, so an entry must
    // not be erased while a trigger using it is loaded.
    std::map<int32_t, std::unique_ptr<CRV_GameObject>> objects;
    std::vector<ResourceID> requests;
};

// A host and a server running on it. The server keeps a plain pointer to the host, so the host is
// made first and released last. The recording handler captures this object's address; the
// unique_ptr members and the declared destructor rule out copying and moving, which keeps that
// address valid.
struct Running {
    std::unique_ptr<TriggerHost> host;
    std::unique_ptr<CRV_TriggerServer> server;
    std::vector<std::string> calls; // what the Custom kind saw: "name:value"

    // Objects are passed in here because a trigger looks up its targets when it is loaded, not at
    // its first update. They must exist before the test calls GetTrigger.
    Running(const TriggerContent& tc, bool pack, std::map<int32_t, float> objects = {}) {
        host = std::make_unique<TriggerHost>(tc.c, pack);
        host->Start();
        for (auto [tag, x] : objects)
            host->Object(tag, x);
        // A global that a reload sets to 0. Without this line, a test running after one that
        // reloaded would find the reload already used up.
        g_bReloadAllowed = 1;
        server = std::make_unique<CRV_TriggerServer>(host.get());
        server->SetHandler(tc.custom, [this](float, CRV_Trigger&, CRV_EventActionList& l,
                                             std::span<TriggerParam> p) {
            // Value() gives the place the parameter is read from, which for a published variable
            // is the shared cell. Reading it at each call lets a test see a value that was changed
            // after loading.
            const int32_t* v = p.empty() ? nullptr : p[0].Value();
            // The text before the colon is the number of items in the list, not a name. A list
            // with one item and the value 77 gives "1:77"; an empty list without parameters gives
            // "0:-".
            calls.push_back(std::to_string(l.m_Items.size()) + ":" +
                            (v ? std::to_string(*v) : "-"));
        });
    }
    ~Running() {
        // The server goes first, while the host it points to is still alive.
        server.reset();
        host.reset();
    }
    // One update with a fixed step. The tests count updates: conditions met in one let the actions
    // run from the next.
    void Frame() { server->Update(20); }
};

std::string TriggerBytes(plat::ByteWriter& w) {
    return w.Take();
}

// ---- hand-built bytes ----

TEST(Trigger, HandBuiltResourceReadAndRun) {
    TriggerContent tc;
    // The comparison list: {16, 91, 2, Compare}, items {20, 93, 7, 0, Marker}, {20, 93, 0, 0,
    // Marker}.
    plat::ByteWriter list;
    // The header is four 32-bit fields, 16 bytes, which is the size it states first; the third
    // field is the number of items. Each item is five fields and states 20.
    list.I32(16).I32(91).U32(2).U32(RV_TRIGGER_KIND_COMPARE);
    list.I32(20).I32(93).I32(7).I32(0).U32(tc.marker);
    list.I32(20).I32(93).I32(0).I32(0).U32(tc.marker);
    const ResourceID cond = tc.c.AddEntry(tc.conditions, "Far.cnd", TriggerBytes(list));
    plat::ByteWriter action;
    // A list with a single item of kind 3, header and item written in one chain. The trigger's
    // parameter for it below carries the same kind, 3.
    action.I32(16).I32(91).U32(1).U32(tc.custom).I32(20).I32(93).I32(3).I32(0).U32(tc.marker);
    const ResourceID act = tc.c.AddEntry(tc.actions, "Note.act", TriggerBytes(action));
    // Two conditions (tag 5 > 100, tag 6 > -50.5), one action with the value 77.
    plat::ByteWriter t;
    // The last two header fields count the condition entries and then the action entries. The
    // entries follow in that order with no separator, so a wrong count would make the reader take
    // an action for a condition.
    t.I32(16).I32(90).U32(2).U32(1);
    // An entry is a list ID and a parameter count, then three fields per parameter: operation,
    // value, kind. Here the first parameter is the object with tag 5 and the second says "greater
    // than 100".
    t.U32(cond).U32(2).I32(0).I32(5).I32(7).I32(kOpGreater).F32(100).I32(0);
    t.U32(cond).U32(2).I32(0).I32(6).I32(7).I32(kOpGreater).F32(-50.5f).I32(0);
    // The action entry has the same layout as a condition entry; its one parameter carries the
    // value 77 that the handler should report.
    t.U32(act).U32(1).I32(0).I32(77).I32(3);
    const ResourceID id = tc.c.AddEntry(tc.triggers, "Hand.trg", TriggerBytes(t));

    // Both objects start on the wrong side of their limits: 0 is not above 100, and -60 is not
    // above -50.5.
    Running r(tc, true, {{5, 0}, {6, -60}});
    CRV_Trigger* trigger = r.server->GetTrigger(id);
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->m_bActive, 1);
    ASSERT_EQ(trigger->m_Conditions.size(), 2u);
    // Checked before any update has run, so the target must have been bound by the load itself.
    EXPECT_EQ(trigger->m_Conditions[1].params[0].pTarget, r.host->objects[6].get());

    r.Frame(); // neither holds
    r.host->Object(5, 150);
    r.Frame(); // the first holds
    EXPECT_TRUE(r.calls.empty());
    r.host->Object(5, 0); // flags never clear
    // -50 is just above -50.5. A limit cut to a whole number or read with the wrong sign would
    // show here.
    r.host->Object(6, -50);
    r.Frame(); // the second holds; actions wait for the next update
    EXPECT_TRUE(r.calls.empty());
    r.Frame();
    r.Frame();
    // Two entries for the last two updates: once all conditions have held, the actions run again
    // at every update.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"1:77", "1:77"}));
}

TEST(Trigger, WithoutConditionsActionsRunFromTheFirstUpdate) {
    TriggerContent tc;
    const ResourceID act = tc.List(false, "A.act", tc.custom, {tc.Item(3, 0, tc.marker)});
    // A list whose kind is no resource has no handler. It stands ahead of the real action to show
    // that it is passed over and does not stop the rest.
    const ResourceID none = tc.List(false, "NoKind.act", RV_NONE_ID, {});
    const ResourceID id =
        content::AddTrigger(tc.c, tc.triggers, "T.trg", {{}, {{none, {}}, {act, {{0, 9, 3}}}}});
    Running r(tc, true);
    // The result is not needed: loading alone makes the trigger take part in the updates.
    r.server->GetTrigger(id);
    r.Frame();
    EXPECT_EQ(r.calls, (std::vector<std::string>{"1:9"}));
}

// ---- writer round trips ----

TEST(Trigger, WriterRoundTripInPackAndLooseMode) {
    for (bool pack : {true, false}) {
        SCOPED_TRACE(pack ? "pack" : "loose");
        TriggerContent tc;
        const ResourceID cmp = tc.Comparison("Cmp.cnd");
        const ResourceID show = tc.List(false, "Show.act", tc.custom,
                                        {tc.Item(TIK_FORM, 0, tc.marker), tc.Item(4, 0, tc.marker)});
        // The object with tag 3 stands at 0, so "less than 10" holds at the first look. The action
        // refers to a form and to a level, two kinds of resource whose IDs have to survive both
        // modes.
        const ResourceID id = content::AddTrigger(
            tc.c, tc.triggers, "T.trg",
            {{tc.Compare(cmp, 3, CMP_LESS, 10)}, {{show, {{0, int32_t(tc.hint), TIK_FORM},
                                                          {0, int32_t(tc.tmpLevel), 4}}}}});
        Running r(tc, pack, {{3, 0}});
        CRV_Trigger* t = r.server->GetTrigger(id);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->m_Actions.size(), 1u);
        const TriggerEntry& e = t->m_Actions[0];
        EXPECT_EQ(e.nListID, show);
        ASSERT_NE(e.pList, nullptr);
        EXPECT_EQ(e.pList->m_Header.nKindID, tc.custom);
        // In loose mode this value comes from the name in the side file, yet it must be the same
        // ID the writer was given.
        EXPECT_EQ(e.params[1].nValue, int32_t(tc.tmpLevel));
        // The form is shown for the trigger, then hidden.
        CRV_Form* form = r.host->forms->FindForm(tc.hint);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(e.params[0].pTarget, form);
        EXPECT_FALSE(form->m_bFormVisible);
        r.Frame();
        r.Frame();
        // The first update only meets the condition and the second runs the action, which makes
        // one call.
        EXPECT_EQ(r.calls.size(), 1u);
    }
}

TEST(Trigger, LooseModeTakesTheSideFileNamesAndPackModeTheStoredIDs) {
    for (bool pack : {true, false}) {
        SCOPED_TRACE(pack ? "pack" : "loose");
        TriggerContent tc;
        const ResourceID act = tc.List(false, "A.act", tc.custom, {tc.Item(6, 0, tc.marker)});
        // The writer stores the parameter as an ID and also as a name. The test makes the two
        // disagree, so the result tells which one was read.
        const ResourceID id = content::AddTrigger(tc.c, tc.triggers, "T.trg",
                                                  {{}, {{act, {{0, int32_t(tc.hint), 6}}}}});
        // The stored value says Hint.frm; the side file names Tmp.lvl.
        content::Entry& entry = tc.c.GetGroup(tc.triggers).entries[EntryOfID(id)];
        // The list's name comes first and the parameter's second. The check also guards the write
        // to index 1 below.
        ASSERT_EQ(entry.sideNames, (std::vector<std::string>{"A.act", "Hint.frm"}));
        entry.sideNames[1] = "Tmp.lvl";
        Running r(tc, pack);
        CRV_Trigger* t = r.server->GetTrigger(id);
        ASSERT_NE(t, nullptr);
        // The same content gives Hint.frm in pack mode and Tmp.lvl in loose mode.
        EXPECT_EQ(ResourceID(t->m_Actions[0].params[0].nValue), pack ? tc.hint : tc.tmpLevel);
    }
}

// In loose mode a trigger or a list whose side file is missing fails at its first name, naming
// the side file, instead of running with stored IDs that may name other resources by now.
TEST(Trigger, LooseResourcesWithoutTheirSideFileFailNamingIt) {
    for (const char* missing : {"T.trg", "A.act"}) {
        SCOPED_TRACE(missing);
        TriggerContent tc;
        const ResourceID act = tc.List(false, "A.act", tc.custom, {tc.Item(6, 0, tc.marker)});
        const ResourceID id = content::AddTrigger(tc.c, tc.triggers, "T.trg",
                                                  {{}, {{act, {{0, int32_t(tc.hint), 6}}}}});
        // Chooses whose names are cleared. With "A.act" the trigger still has its own side file,
        // so loading gets as far as the list and fails there.
        const ResourceID gone = std::string(missing) == "T.trg" ? id : act;
        const int group = gone == id ? tc.triggers : tc.actions;
        tc.c.GetGroup(group).entries[EntryOfID(gone)].sideNames.clear();
        Running r(tc, false);
        const std::string msg = FatalMessage([&] { r.server->GetTrigger(id); });
        // With position 0, rfind tests only whether the message begins with this text.
        EXPECT_EQ(msg.rfind("Попытка чтения из неоткрытого для чтения файла ", 0), 0u) << msg;
        EXPECT_NE(msg.find(std::string(missing) + ".hde"), std::string::npos) << msg;
    }
}

// ---- the comparison ----

TEST(Trigger, CompareOperators) {
    // In C++ a comparison with NaN by ==, <, <=, > or >= is false. The table expects the same with
    // NaN on either side or on both.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float a;
        // The code is matched as a whole, not as a set of bits. 3 is 1 | 2, and both of those hold
        // for 2 and 2, yet 3 gives false, as do 0 and 64.
        int32_t op;
        float b;
        bool expected;
    } cases[] = {
        {2, 1, 2, true},     {2, 1, 3, false},  {2, 8, 2, true},   {2, 8, 2.5f, false},
        {2, 2, 2, true},     {2, 2, 1, false},  {2, 4, 2, true},   {1, 4, 2, false},
        {3, 16, 2, true},    {2, 16, 2, false}, {1, 32, 2, true},  {2, 32, 2, false},
        {2, 3, 2, false},    {2, 0, 2, false},  {2, 64, 2, false}, {nan, 1, nan, false},
        {nan, 32, 1, false}, {1, 4, nan, false}, {nan, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " op " << c.op << " " << c.b);
        EXPECT_EQ(CRV_TriggerServer::CompareValues(c.a, c.op, c.b), c.expected);
    }
}

TEST(Trigger, AssignOperations) {
    // With a target of 10 and an operand of 4 the operations can be told apart by their results:
    // 256 stores 4, 512 subtracts to 6, 1024 adds to 14, while 64 and 128 store 1 and 0 whatever
    // the operand. The codes 3 and 2048 leave the target at 10.
    struct Case {
        int32_t op;
        float expected;
    } cases[] = {{64, 1}, {128, 0}, {256, 4}, {512, 6}, {1024, 14}, {3, 10}, {2048, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // Set anew for each case, so no result builds on the one before.
        float target = 10;
        CRV_TriggerServer::AssignValue(target, c.op, 4);
        EXPECT_EQ(target, c.expected);
    }
}

TEST(Trigger, ComparisonWithoutItsObjectNeverHoldsAndWarnsOnce) {
    TriggerContent tc;
    const ResourceID cmp = tc.Comparison("Cmp.cnd");
    // Has only the object and no second item, so there is nothing to compare it with.
    const ResourceID shortList =
        tc.List(true, "Short.cnd", RV_TRIGGER_KIND_COMPARE, {tc.Item(TIK_OBJECT, 0, tc.marker)});
    // Has two items but neither is of the object kind, so its first value, 1, is not taken as a
    // tag even though an object with tag 1 exists.
    const ResourceID plain =
        tc.List(true, "Plain.cnd", RV_TRIGGER_KIND_COMPARE, {tc.Item(0, 0, tc.marker), tc.Item(0, 0, tc.marker)});
    const ResourceID act = tc.List(false, "A.act", tc.custom, {});
    struct Case {
        const char* name;
        content::TriggerListUse use;
    } cases[] = {
        {"unknown tag", tc.Compare(cmp, 99, CMP_LESS, 1000)},
        {"one parameter", {shortList, {{0, 1, TIK_OBJECT}}}},
        {"no object kind", {plain, {{0, 1, 0}, {CMP_LESS, FloatBits(1000), 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each case, so the count at the end belongs to this case alone.
        ScopedLog log;
        TriggerContent copy = tc;
        const ResourceID id =
            content::AddTrigger(copy.c, copy.triggers, "T.trg", {{c.use}, {{act, {}}}});
        // The object with tag 1 stands at 0, which is below 1000. If the comparison could be made
        // it would hold, so the absence of calls comes from the malformed use and not from the
        // numbers.
        Running r(copy, true, {{1, 0}});
        r.server->GetTrigger(id);
        // Three updates would give two action runs if the condition held, and three warnings if
        // each failed look were reported.
        for (int i = 0; i < 3; ++i)
            r.Frame();
        EXPECT_TRUE(r.calls.empty());
        EXPECT_EQ(log.Count("WARNING: trigger comparison never holds"), 1);
    }
}

// ---- damaged resources ----

TEST(Trigger, DamagedResourcesAreRefused) {
    TriggerContent base;
    const ResourceID cmp = base.Comparison("Cmp.cnd");
    const ResourceID custom = base.custom;
    // A valid list with one item. Each case overwrites one field of it, so the refusal can come
    // only from that field.
    auto goodList = [&] {
        plat::ByteWriter w;
        w.I32(16).I32(91).U32(1).U32(custom).I32(20).I32(93).I32(0).I32(0).I32(-1);
        return w;
    };
    // A trigger with one condition and n zeroed parameters. The cases patch it by byte offset: 0
    // is the header size, 4 its kind, 8 the condition count, 16 the list ID and 20 the parameter
    // count.
    auto trigger = [&](ResourceID list, uint32_t n) {
        plat::ByteWriter w;
        w.I32(16).I32(90).U32(1).U32(0).U32(list).U32(n); // one condition entry
        for (uint32_t i = 0; i < n; ++i)
            w.I32(0).I32(0).I32(0);
        return w;
    };
    struct Case {
        const char* name;
        std::string triggerBytes;
        std::string listBytes; // empty: the trigger names the comparison list instead
        const char* message;   // "": the damaged-format message of the resource named
        const char* damaged;
    } cases[] = {
        {"trigger header size", [&] { auto w = trigger(cmp, 2); w.PutU32At(0, 20); return w.Take(); }(), "", "", "T.trg"},
        {"trigger header kind", [&] { auto w = trigger(cmp, 2); w.PutU32At(4, 91); return w.Take(); }(), "", "", "T.trg"},
        {"entry count beyond the bytes", [&] { auto w = trigger(cmp, 2); w.PutU32At(8, 0x10000000); return w.Take(); }(), "", "", "T.trg"},
        {"parameter count beyond the bytes", [&] { auto w = trigger(cmp, 2); w.PutU32At(20, 0x7FFFFFFF); return w.Take(); }(), "", "", "T.trg"},
        {"short last parameter", [&] { auto s = trigger(cmp, 2).Take(); s.pop_back(); return s; }(), "", "", "T.trg"},
        {"fewer parameters than items", trigger(cmp, 1).Take(), "", "", "T.trg"},
        {"more parameters than items", trigger(RV_NONE_ID, 3).Take(), goodList().Take(), "", "T.trg"},
        {"list header kind", trigger(RV_NONE_ID, 1).Take(), [&] { auto w = goodList(); w.PutU32At(4, 90); return w.Take(); }(), "", "L.act"},
        {"list item count beyond the bytes", trigger(RV_NONE_ID, 1).Take(), [&] { auto w = goodList(); w.PutU32At(8, 2); return w.Take(); }(), "", "L.act"},
        {"list item size", trigger(RV_NONE_ID, 1).Take(), [&] { auto w = goodList(); w.PutU32At(16, 16); return w.Take(); }(), "", "L.act"},
        {"list item kind", trigger(RV_NONE_ID, 1).Take(), [&] { auto w = goodList(); w.PutU32At(20, 92); return w.Take(); }(), "", "L.act"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Adding to a copy keeps the IDs already in the bytes valid, since the copy has the same
        // entries, and stops the cases from piling up in one content.
        TriggerContent tc = base;
        std::string bytes = c.triggerBytes;
        if (!c.listBytes.empty()) {
            const ResourceID list = tc.c.AddEntry(tc.conditions, "L.act", c.listBytes);
            plat::ByteWriter fix;
            fix.Bytes(bytes);
            // The list's ID exists only now that the list has been added, so it is written over
            // the RV_NONE_ID the bytes were built with, at offset 16.
            fix.PutU32At(16, list);
            bytes = fix.Take();
        }
        const ResourceID id = tc.c.AddEntry(tc.triggers, "T.trg", bytes);
        Running r(tc, true);
        bool report = false;
        EXPECT_EQ(FatalMessage([&] { r.server->GetTrigger(id); }, &report),
                  FormatString(g_aStreamErrors[4], c.damaged));
        EXPECT_TRUE(report);
        // A refused trigger must leave its slot empty, or a half-read one would take part in later
        // updates.
        EXPECT_EQ(r.server->GetSlot(size_t(EntryOfID(id))), nullptr);
    }
}

TEST(Trigger, EmptyResourcesAreTheirKindsErrors) {
    TriggerContent tc;
    const ResourceID emptyList = tc.c.AddEntry(tc.actions, "Empty.act", "");
    const ResourceID empty = tc.c.AddEntry(tc.triggers, "Empty.trg", "");
    const ResourceID usesEmpty =
        content::AddTrigger(tc.c, tc.triggers, "Uses.trg", {{}, {{RV_NONE_ID, {}}}});
    // Point the written trigger at the empty list by hand: the writer checks lists it can read.
    std::string& b = tc.c.GetGroup(tc.triggers).entries[EntryOfID(usesEmpty)].bytes;
    plat::ByteWriter fix;
    // With no conditions and one action, the action's list ID comes right after the 16-byte
    // header.
    fix.Bytes(b).PutU32At(16, emptyList);
    b = fix.Take();
    Running r(tc, true);
    EXPECT_EQ(FatalMessage([&] { r.server->GetTrigger(empty); }),
              FormatString("File Size is Zero IDTrigger=%d\n", int(empty)));
    // The message names the list and its ID, not the trigger that uses it, so it points to the
    // resource that is really empty.
    EXPECT_EQ(FatalMessage([&] { r.server->GetTrigger(usesEmpty); }),
              FormatString("File Size is Zero IDEvent_Action=%d\n", int(emptyList)));
    // No ID and an ID of another group give null, not a fatal error like the empty resources
    // above.
    EXPECT_EQ(r.server->GetTrigger(RV_NONE_ID), nullptr);
    EXPECT_EQ(r.server->GetTrigger(tc.hint), nullptr); // a form's ID, not a trigger's
}

TEST(Trigger, HandlerKindsMustBeOfTheTriggerKindGroup) {
    TriggerContent tc;
    Running r(tc, true);
    // It has the same index within its group as Compare has in TriggerKinds. If only the index
    // were looked at, this call would replace the comparison's handler.
    const ResourceID firstForm = tc.hint; // flat index 0 of another group
    EXPECT_FALSE(r.server->SetHandler(firstForm, [](float, CRV_Trigger&, CRV_EventActionList&,
                                                    std::span<TriggerParam>) {}));
    EXPECT_EQ(r.server->GetHandler(firstForm), nullptr);
    // The right group, but it has only three entries, so index 9 names no kind.
    EXPECT_EQ(r.server->GetHandler(MakeResourceID(kKindGroup, 9)), nullptr);
    EXPECT_NE(r.server->GetHandler(RV_TRIGGER_KIND_COMPARE), nullptr);
    EXPECT_NE(r.server->GetHandler(RV_TRIGGER_KIND_RELOAD), nullptr);
}

// ---- the reload ----

TEST(Trigger, ReloadIsAskedForOnceAndThePassGoesOn) {
    TriggerContent tc;
    const ResourceID reload = tc.List(false, "Reload.act", RV_TRIGGER_KIND_RELOAD, {});
    const ResourceID note = tc.List(false, "Note.act", tc.custom, {tc.Item(3, 0, tc.marker)});
    // The reload stands before the note in both triggers. If the request cut the pass short, the
    // notes would be missing.
    const ResourceID first = content::AddTrigger(tc.c, tc.triggers, "First.trg",
                                                 {{}, {{reload, {}}, {note, {{0, 1, 3}}}}});
    const ResourceID second = content::AddTrigger(tc.c, tc.triggers, "Second.trg",
                                                  {{}, {{reload, {}}, {note, {{0, 2, 3}}}}});
    Running r(tc, true);
    r.server->GetTrigger(first);
    r.server->GetTrigger(second);
    r.Frame();
    // Both triggers ran their whole action lists after the request.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"1:1", "1:2"}));
    // Two triggers asked within one pass, but only the first request goes out.
    EXPECT_EQ(r.host->requests, (std::vector<ResourceID>{tc.tmpLevel}));
    // The frame switches after the pass, as the game does: everything goes and comes again.
    r.server->UnloadAll();
    r.server->GetTrigger(first);
    r.Frame();
    r.Frame();
    // The trigger was loaded anew and ran again. What stops a second request is the global flag,
    // which outlives the unload.
    EXPECT_EQ(r.host->requests.size(), 1u);
    EXPECT_EQ(g_bReloadAllowed, 0);
}

// A trigger waits on the object its unsatisfied comparison names while an action of it can
// still act; the game keeps that object in play.
TEST(Trigger, AnObjectIsAwaitedWhileItsComparisonWaitsAndAnActionCanStillAct) {
    TriggerContent tc;
    const ResourceID cmp = tc.Comparison("Far.cnd");
    const ResourceID reload = tc.List(false, "Reload.act", RV_TRIGGER_KIND_RELOAD, {});
    const ResourceID custom = tc.List(false, "Note.act", tc.custom, {});
    const ResourceID none = tc.List(false, "NoKind.act", RV_NONE_ID, {});
    struct Case {
        const char* what;
        ResourceID action;
        // Whether the one-time reload is already spent. It matters only for the reload action: the
        // Custom case sets it too, and its object is still awaited.
        bool reloadUsed;
        float x; // the watched object's place (the condition holds beyond 100)
        bool awaited;
    } cases[] = {
        {"a reload still to come", reload, false, 0, true},
        {"the reload used in this run", reload, true, 0, false},
        {"another action kind", custom, true, 0, true},
        {"an action without a handler", none, false, 0, false},
        {"the condition held", reload, false, 150, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TriggerContent copy = tc;
        const ResourceID id = content::AddTrigger(copy.c, copy.triggers, "T.trg",
                                                  {{tc.Compare(cmp, 1, kOpGreater, 100)},
                                                   {{c.action, {}}}});
        Running r(copy, true, {{1, c.x}, {2, 0}});
        r.server->GetTrigger(id);
        // Has to come after Running is built, because its constructor sets the flag to 1.
        g_bReloadAllowed = c.reloadUsed ? 0 : 1;
        r.Frame(); // only the conditions are looked at in this update
        // Looked up by the object's address. With x at 150 the condition has been met, so nothing
        // is left to wait for.
        EXPECT_EQ(r.server->IsAwaiting(r.host->objects[1].get()), c.awaited);
        EXPECT_FALSE(r.server->IsAwaiting(r.host->objects[2].get())) << "an object not compared";
        EXPECT_FALSE(r.server->IsAwaiting(nullptr));
        r.server->UnloadAll();
        EXPECT_FALSE(r.server->IsAwaiting(r.host->objects[1].get())) << "after the level went";
    }
}

// ---- named variables ----

TEST(Trigger, PublishedVariablesAreServerCellsGivenBackAtUnload) {
    TriggerContent tc;
    const ResourceID score = tc.Var("Score"), name = tc.Var("Name"), check = tc.Var("Check");
    const ResourceID low = tc.Var("Low");
    // Flag 1 on each item asks for its value to be published under the variable named by the ID.
    // The four items cover a number variable, a text, a byte, and kind 4, which is not published.
    const ResourceID act =
        tc.List(false, "Vars.act", tc.custom,
                {tc.Item(0, 1, score), tc.Item(6, 1, name), tc.Item(0, 1, check),
                 tc.Item(4, 1, low)});
    const ResourceID id = content::AddTrigger(
        tc.c, tc.triggers, "T.trg",
        {{}, {{act, {{0, 42, 0}, {0, int32_t(tc.marker), 6}, {0, 6, 0}, {0, int32_t(tc.hint), 4}}}}});
    // Opened before the trigger is loaded, because the refusals counted below are logged during
    // the load.
    ScopedLog log;
    Running r(tc, true);
    CRV_VariableTable& vars = r.host->variables;
    CRV_Trigger* t = r.server->GetTrigger(id);
    ASSERT_NE(t, nullptr);
    int32_t* cell = vars.GetInt(score, "test");
    ASSERT_NE(cell, nullptr);
    // The variable no longer leads to the form frame's own storage but to a cell of the server,
    // filled with the trigger's 42.
    EXPECT_NE(cell, &r.host->values.score);
    EXPECT_EQ(*cell, 42);
    // A control writing the variable changes what the handler reads.
    *cell = 7;
    r.Frame();
    EXPECT_EQ(r.calls, (std::vector<std::string>{"4:7"}));
    // Texts and bytes do not take a 32-bit cell; kind 4 publishes nothing.
    uint32_t capacity = 0;
    EXPECT_EQ(vars.GetString(name, capacity, "test"), r.host->values.name);
    EXPECT_EQ(vars.GetByte(check, "test"), &r.host->values.check);
    EXPECT_EQ(vars.GetInt(low, "test"), &r.host->values.low);
    EXPECT_EQ(log.Count("not a 32-bit number"), 2);

    // Loaded again under the same ID: the same cell, still published.
    r.server->GetTrigger(id);
    EXPECT_EQ(vars.GetInt(score, "test"), cell);
    r.server->UnloadAll();
    EXPECT_EQ(vars.GetInt(score, "test"), &r.host->values.score);
    // A control that bound the cell while the trigger lived still reads live storage.
    EXPECT_EQ(*cell, 42);
    // Rebound by the game meanwhile: the unload leaves the new binding alone.
    r.server->GetTrigger(id);
    int32_t other = 3;
    // Now the variable no longer points to the server's cell. Restoring the earlier binding here
    // would undo a change made by somebody else.
    vars.SetInt(score, &other);
    r.server->UnloadAll();
    EXPECT_EQ(vars.GetInt(score, "test"), &other);
}

} // namespace
