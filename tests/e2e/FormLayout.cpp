/*
 * Turns JSON form descriptions into rectangles and click points for the tests. Load has to run
 * first: it fills m_forms, and the const lookups then work from that map without reading the files
 * again. Button builds on ButtonRect, which adds a control's place within its form to the form's
 * own place. A form name that is not in the map gives nullopt.
 */
#include "tests/e2e/FormLayout.h"

#include <filesystem>

#include "tests/support/TempDir.h"

namespace e2e {

namespace {

// A missing key, a value that is not a number and a number with a fraction each count as 0, so
// 12.5 gives 0, not 12.
int Number(const plat::JsonValue& v, const char* key) {
    const plat::JsonValue* m = v.Find(key);
    return m && m->IsNumber() ? int(m->IsWhole() ? m->Int() : 0) : 0;
}

} // namespace

bool FormLayout::Load(const std::string& descriptionPath, std::string& error) {
    const std::string folder = std::filesystem::path(descriptionPath).parent_path().string();
    std::vector<std::string> files = {descriptionPath};
    // The list grows while it is walked, since the first file adds its parts; an index stays valid
    // where push_back could invalidate an iterator. Parts are followed from the first file only,
    // so a part can't pull in more files.
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string text = ReadFile(files[i]);
        std::optional<plat::JsonValue> doc = plat::ParseJson(text, error);
        if (!doc) {
            error = files[i] + ": " + error;
            return false;
        }
        if (i == 0)
            if (const plat::JsonValue* parts = doc->Find("parts"))
                for (const plat::JsonValue& p : parts->Items())
                    files.push_back(folder + "/" + p.String());
        // Groups, entries and forms may each be absent; a later form of the same name replaces the
        // earlier one.
        if (const plat::JsonValue* groups = doc->Find("groups"))
            for (const plat::JsonValue& g : groups->Items())
                if (const plat::JsonValue* entries = g.Find("entries"))
                    for (const plat::JsonValue& e : entries->Items())
                        if (const plat::JsonValue* form = e.Find("form"))
                            m_forms[e.At("name").String()] = *form;
    }
    return true;
}

std::optional<Point> FormLayout::Button(const std::string& form,
                                        const std::string& command) const {
    const std::optional<std::array<int, 4>> r = ButtonRect(form, command);
    if (!r)
        return std::nullopt;
    return Point{(*r)[0] + (*r)[2] / 2, (*r)[1] + (*r)[3] / 2};
}

std::optional<std::array<int, 4>> FormLayout::ButtonRect(const std::string& form,
                                                         const std::string& command) const {
    const auto it = m_forms.find(form);
    if (it == m_forms.end())
        return std::nullopt;
    const plat::JsonValue& f = it->second;
    const plat::JsonValue* controls = f.Find("controls");
    if (!controls)
        return std::nullopt;
    for (const plat::JsonValue& c : controls->Items()) {
        const plat::JsonValue* click = c.Find("click");
        if (!click || !click->IsString() || click->String() != command)
            continue;
        int x = Number(c, "x"), y = Number(c, "y"), w = Number(c, "width"), h = Number(c, "height");
        // The clickable part, when the control names one, lies relative to the control.
        if (const plat::JsonValue* hit = c.Find("hit"); hit && hit->Size() == 4 &&
                                                          (*hit)[2].Int() > 0 && (*hit)[3].Int() > 0) {
            x += int((*hit)[0].Int());
            y += int((*hit)[1].Int());
            w = int((*hit)[2].Int());
            h = int((*hit)[3].Int());
        }
        // A form at 200,100 with a 100 x 30 control at 50,40 whose hit is {10, 5, 80, 20} gives
        // {260, 145, 80, 20}.
        return std::array<int, 4>{Number(f, "x") + x, Number(f, "y") + y, w, h};
    }
    return std::nullopt;
}

std::optional<std::array<int, 4>> FormLayout::Bounds(const std::string& form) const {
    const auto it = m_forms.find(form);
    if (it == m_forms.end())
        return std::nullopt;
    const plat::JsonValue& f = it->second;
    return std::array<int, 4>{Number(f, "x"), Number(f, "y"), Number(f, "width"),
                              Number(f, "height")};
}

} // namespace e2e
