/*
 * Measures the labels of built forms and reports texts that leave their box. CheckTextsFit reads
 * each form into a layout, follows a label's IDs to its font and text entries, places each line as
 * the engine would align it, and compares it with the label, then the button under it, then the
 * form. The layouts hold views into the entries' bytes, so the content must outlive them and stay
 * unchanged meanwhile.
 */
#include "content/TextFit.h"

#include <algorithm>
#include <array>
#include <optional>

#include "Kernel/forms/RV_Control.h"
#include "Kernel/forms/RV_Form.h"
#include "Kernel/forms/RV_Labels.h"
#include "platform/base/ByteReader.h"
#include "platform/base/Cp1251.h"

namespace content {

namespace {

constexpr size_t kWord = 4;
constexpr size_t kFontLineHeightAt = 72; // after the sprite block
constexpr int kGlyphs = 256;
// A text keeps clear of the rounded ends and the frame of the button it names and of the rim of
// its form.
constexpr int kButtonPadding = 6;
constexpr int kFormMargin = 6;

// A half-open pixel box: Right and Bottom are the first coordinates outside it, so a box at 0 of
// width 100 contains 99 but not 100. Inset takes its margin from both sides: 6 leaves x 6 and
// width 88.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    int Right() const { return x + width; }
    int Bottom() const { return y + height; }
    Box Inset(int dx, int dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    bool Contains(int px, int py) const { return px >= x && px < Right() && py >= y && py < Bottom(); }
};

Box BoxOf(const FormChild& c) { return {c.x, c.y, c.width, c.height}; }

// The index counts 4-byte words, so word 3 starts at byte 12. A read past the end is not reported
// to the caller, which is why the record's size is compared before fields are read.
uint32_t WordOf(std::string_view record, size_t index) {
    plat::ByteReader in(record);
    in.Skip(index * kWord);
    return in.U32();
}
float FloatOf(std::string_view record, size_t index) {
    plat::ByteReader in(record);
    in.Skip(index * kWord);
    return in.F32();
}

// Positions are stored as floats and lose their fraction here (12.9 becomes 12), while sizes are
// stored as integers. The form itself goes through the same offsets as its children, which works
// because both records begin with their own size word.
FormChild ChildOf(uint32_t type, std::string_view record) {
    return {type, int(FloatOf(record, CRV_Control::W_POSITION)),
            int(FloatOf(record, CRV_Control::W_POSITION + 1)),
            int32_t(WordOf(record, CRV_Control::W_WIDTH)),
            int32_t(WordOf(record, CRV_Control::W_HEIGHT)), record};
}

// There is always at least one line. A text ending in a line break yields a last empty line, which
// counts towards the height.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', start)) {
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

// Where a line of `width` starts in a box, as the font aligns it.
int AlignedStart(int box, int width, int align) {
    if (align == 1)
        return (box - width) >> 1;
    if (align == 2)
        return box - width;
    return 0;
}

const char* LanguageName(uint16_t language) {
    return language == 1049 ? "Russian" : language == 1033 ? "English" : "language";
}

bool IsTextLabel(uint32_t type) {
    return type == CT_TEXT_LABEL || type == CT_MESSAGE_LABEL || type == CT_FONT_LABEL;
}

// Controls are counted from 1 in the messages, though the index starts at 0.
std::string Where(const std::string& form, size_t index, const Box& box) {
    return form + " control " + std::to_string(index + 1) + " (label at " +
           std::to_string(box.x) + "," + std::to_string(box.y) + ", " + std::to_string(box.width) +
           "x" + std::to_string(box.height) + ")";
}

} // namespace

int FontMetrics::Width(std::string_view line) const {
    int width = 0;
    // The bytes must be taken as unsigned: Cyrillic letters in code page 1251 lie above 127 and
    // would be negative indices as plain char.
    for (unsigned char c : line)
        width += advance[c];
    return width;
}

// Reads everything first and tests the reader once at the end, so bytes shorter than 72 + 2 + 256
// * 6 = 1610 give none.
std::optional<FontMetrics> ReadFontMetrics(std::string_view bytes) {
    plat::ByteReader in(bytes);
    in.Skip(kFontLineHeightAt);
    FontMetrics font;
    font.lineHeight = in.U16();
    for (int c = 0; c < kGlyphs; ++c) {
        const int left = in.U16();
        (void)in.U16(); // top
        const int right = in.U16();
        // The advance is the distance between the glyph's edges in the font's picture: left 120
        // and right 131 give 11.
        font.advance[size_t(c)] = right - left;
    }
    if (!in)
        return std::nullopt;
    return font;
}

uint32_t FormChild::Word(size_t index) const { return WordOf(record, index); }

// The form's record comes first, opening with its size, and the children follow back to back, each
// a type word and then a record that opens with its own size. One damaged child makes the whole
// form none rather than a shortened list.
std::optional<FormLayout> ReadFormLayout(std::string_view bytes) {
    plat::ByteReader in(bytes);
    const uint32_t size = in.U32();
    if (!in || size < CRV_Form::kRecordSize || size > bytes.size())
        return std::nullopt;
    const std::string_view own = bytes.substr(0, size);
    const FormChild form = ChildOf(CT_FORM, own);
    FormLayout layout{form.width, form.height, {}};
    // The count shares its word with flags, so only the low 16 bits are taken.
    const uint32_t count = WordOf(own, CRV_Form::W_COUNT_AND_FLAGS) & 0xFFFF;
    size_t at = size;
    for (uint32_t i = 0; i < count; ++i) {
        // After the last record the view is empty. If the count promises more children, the head
        // cannot be read and the form is refused.
        plat::ByteReader head(bytes.substr(std::min(at, bytes.size())));
        const uint32_t type = head.U32();
        const uint32_t recordSize = head.U32();
        if (!head || recordSize < CRV_Control::kRecordSize || at + kWord + recordSize > bytes.size())
            return std::nullopt;
        layout.children.push_back(ChildOf(type, bytes.substr(at + kWord, recordSize)));
        // The size does not include the type word in front of it. A child at 200 whose record is
        // 120 bytes long puts the next one at 324.
        at += kWord + recordSize;
    }
    return layout;
}

// A form, font or text that cannot be found or read is passed over without a line, so an empty
// result speaks only for the texts that could be measured.
std::vector<std::string> CheckTextsFit(const Content& content) {
    std::vector<std::string> problems;
    // Follows an ID only into a group of the wanted type, so a label whose font ID points at a
    // text is not measured. The pointer leads into the content itself.
    auto entryOf = [&](ResourceID id, int32_t type) -> const Entry* {
        const auto& groups = content.Groups();
        if (id == RV_NONE_ID || GroupOfID(id) >= groups.size())
            return nullptr;
        const Group& g = groups[GroupOfID(id)];
        if (g.type != type || EntryOfID(id) >= g.entries.size())
            return nullptr;
        return &g.entries[EntryOfID(id)];
    };
    for (const Group& group : content.Groups()) {
        if (group.type != NT_FORM)
            continue;
        for (const Entry& entry : group.entries) {
            const std::optional<FormLayout> form = ReadFormLayout(entry.bytes);
            if (!form)
                continue;
            const std::string formName = "\"" + plat::Cp1251ToUtf8(entry.name) + "\"";
            // The margin applies to the left and right sides only. Vertically a text may reach the
            // form's edge.
            const Box formInside = Box{0, 0, form->width, form->height}.Inset(kFormMargin, 0);
            for (size_t i = 0; i < form->children.size(); ++i) {
                const FormChild& c = form->children[i];
                // The size test belongs with the type test: the label fields read below lie beyond
                // what ReadFormLayout has checked for a plain control.
                if (!IsTextLabel(c.type) || c.record.size() < CRV_TextLabel::kRecordSize)
                    continue;
                const Entry* fontEntry = entryOf(c.Word(CRV_TextLabel::W_FONT), NT_FONT);
                const Entry* textEntry = entryOf(c.Word(CRV_TextLabel::W_MESSAGE), NT_TEXT);
                if (!fontEntry || !textEntry)
                    continue;
                const std::optional<FontMetrics> font = ReadFontMetrics(fontEntry->bytes);
                const auto texts = ReadMsg(textEntry->bytes);
                if (!font || !texts)
                    continue;
                const Box label = BoxOf(c);
                const int halign = int32_t(c.Word(CRV_TextLabel::W_HALIGN));
                const int valign = int32_t(c.Word(CRV_TextLabel::W_VALIGN));
                // The button the label names: the one under the label's centre.
                std::optional<Box> buttonInside;
                Box button;
                // The search doesn't stop at the first hit, so of overlapping buttons the last in
                // the form's order is used. The full box is kept for the message and the padded
                // one for the test.
                for (const FormChild& b : form->children)
                    if (b.type == CT_BUTTON &&
                        BoxOf(b).Contains(label.x + label.width / 2, label.y + label.height / 2)) {
                        button = BoxOf(b);
                        buttonInside = button.Inset(kButtonPadding, 0);
                    }
                for (const MsgText& t : *texts) {
                    const std::vector<std::string_view> lines = Lines(t.text);
                    const std::string what = Where(formName, i, label) + ", " +
                                             LanguageName(t.language) + " \"" +
                                             plat::Cp1251ToUtf8(t.text) + "\" in \"" +
                                             plat::Cp1251ToUtf8(fontEntry->name) + "\": ";
                    // Three lines of 14 px need 42. In a label 40 high that is reported once, and
                    // the widths of this language's text are then not looked at.
                    const int height = int(lines.size()) * font->lineHeight;
                    if (height > label.height) {
                        problems.push_back(what + std::to_string(lines.size()) + " lines are " +
                                           std::to_string(height) + " px high, the label " +
                                           std::to_string(label.height));
                        continue;
                    }
                    // The text is aligned vertically as one block, so each line below is tested
                    // with the top and height of the whole block.
                    const int top = label.y + AlignedStart(label.height, height, valign);
                    for (std::string_view line : lines) {
                        const int width = font->Width(line);
                        // An empty line draws nothing and cannot run out of a box.
                        if (width == 0)
                            continue;
                        const Box drawn{label.x + AlignedStart(label.width, width, halign), top,
                                        width, height};
                        // Touching an edge is allowed, since both right and bottom edges are
                        // exclusive.
                        auto outside = [&](const Box& b) {
                            return drawn.x < b.x || drawn.Right() > b.Right() || drawn.y < b.y ||
                                   drawn.Bottom() > b.Bottom();
                        };
                        const std::string quoted = "\"" + plat::Cp1251ToUtf8(line) + "\"";
                        const std::string span =
                            std::to_string(drawn.x) + ".." + std::to_string(drawn.Right());
                        // The tests go from the label outwards, and the first failure ends the
                        // text, giving at most one report per language.
                        if (width > label.width) {
                            problems.push_back(what + quoted + " is " + std::to_string(width) +
                                               " px wide, the label " +
                                               std::to_string(label.width));
                            break;
                        }
                        // A text can fit its label and still fail here. A width of 72 centred in a
                        // label at 100 of width 80 spans 104..176, while a button of the same box
                        // leaves 106..174.
                        if (buttonInside && outside(*buttonInside)) {
                            problems.push_back(what + quoted + " (" + span +
                                               ") runs into the edge of its button (" +
                                               std::to_string(button.x) + ".." +
                                               std::to_string(button.Right()) + ")");
                            break;
                        }
                        if (outside(formInside)) {
                            problems.push_back(what + quoted + " (" + span +
                                               ") runs past the form (0.." +
                                               std::to_string(form->width) + " x 0.." +
                                               std::to_string(form->height) + ")");
                            break;
                        }
                    }
                }
            }
        }
    }
    return problems;
}

} // namespace content
