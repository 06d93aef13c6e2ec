// The content check measures the forms' fixed texts with their own fonts: a small description,
// made here, lays out labels that fit and labels that do not, and the check names each one that
// does not (form, control, language, text, widths), once, and nothing else.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/ContentBuilder.h"
#include "content/Description.h"
#include "content/TextFit.h"
#include "platform/base/Cp1251.h"

namespace {

// One font, texts in two languages and one form of 300 x 200 whose children are `controls`.
std::string Description(const std::string& texts, const std::string& controls) {
    return R"({"engine_ids": false, "groups": [
      {"name": "Images", "type": 1, "directory": "\\Images\\", "entries": [
        {"name": "T.png", "font_atlas": {"face": "DejaVuSans", "size": 20}}]},
      {"name": "Textures", "type": "NT_TEXTURE", "directory": "\\Textures\\", "entries": [
        {"name": "T.tex", "texture": {"bitmap": "T.png", "flags": 8}}]},
      {"name": "Fonts", "type": "NT_FONT", "directory": "\\Fonts\\", "entries": [
        {"name": "T.fnt", "font": {"face": "DejaVuSans", "size": 20, "texture": "T.tex"}}]},
      {"name": "Texts", "type": "NT_TEXT", "directory": "\\Texts\\", "entries": [)" +
           texts + R"(]},
      {"name": "Forms", "type": "NT_FORM", "directory": "\\Forms\\", "entries": [
        {"name": "F.frm", "form": {"x": 0, "y": 0, "width": 300, "height": 200,
                                    "controls": [)" +
           controls + "]}}]}]}";
}

std::string Label(int x, int y, int width, int height, const char* text, int halign = 1) {
    return R"({"type": "text_label", "font": "T.fnt", "valign": 1, "x": )" + std::to_string(x) +
           ", \"y\": " + std::to_string(y) + ", \"width\": " + std::to_string(width) +
           ", \"height\": " + std::to_string(height) + ", \"halign\": " + std::to_string(halign) +
           ", \"text\": \"" + text + "\"}";
}

// This file's literals are Windows-1251 bytes, as the game's are; descriptions and the check's
// lines are UTF-8.
std::string Utf8(const std::string& cp1251) { return plat::Cp1251ToUtf8(cp1251); }

std::vector<std::string> Problems(const std::string& json) {
    const content::Description d = content::ParseDescription(Utf8(json), "/nonexistent");
    return content::CheckContent(d.content, d.rules);
}

TEST(TextFit, EachTextThatDoesNotFitIsNamedOnceWithItsWidths) {
    const std::string texts = R"(
        {"name": "Short.msg", "text": [[1049, "Да"], [1033, "Yes"]]},
        {"name": "Long.msg", "text": [[1049, "Продолжить игру сейчас?"], [1033, "Continue the game now?"]]},
        {"name": "EnglishLong.msg", "text": [[1049, "Ок"], [1033, "Wwwwwwwwwwww"]]},
        {"name": "Tall.msg", "text": [[1049, "а\nб\nв"], [1033, "a\nb\nc"]]})";
    const struct {
        const char* what;
        std::string controls;
        std::vector<std::string> expected; // one part of each problem line, in order
    } cases[] = {
        {"short texts fit their labels, buttons and form",
         Label(0, 0, 300, 40, "Long.msg") + ", " +
             R"({"type": "button", "x": 100, "y": 100, "width": 100, "height": 40}, )" +
             Label(100, 100, 100, 40, "Short.msg"),
         {}},
        {"a text wider than its label, in both languages",
         Label(100, 50, 60, 40, "Long.msg"),
         {"\"F.frm\" control 1 (label at 100,50, 60x40), Russian \"Продолжить игру сейчас?\"",
          "\"F.frm\" control 1 (label at 100,50, 60x40), English \"Continue the game now?\""}},
        {"only the language that is too wide",
         Label(120, 50, 60, 40, "EnglishLong.msg"), {"English \"Wwwwwwwwwwww\" in \"T.fnt\""}},
        {"a label wider than the button it sits on",
         R"({"type": "button", "x": 110, "y": 100, "width": 80, "height": 40}, )" +
             Label(5, 100, 290, 40, "Long.msg"),
         {"runs into the edge of its button (110..190)", "runs into the edge of its button"}},
        {"a right-aligned label that reaches past the form",
         Label(200, 10, 200, 40, "Short.msg", 2), {"runs past the form (0..300", "runs past the form"}},
        {"three lines in a label one line high",
         Label(0, 0, 300, 30, "Tall.msg"), {"3 lines are", "3 lines are"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> problems = Problems(Description(texts, c.controls));
        ASSERT_EQ(problems.size(), c.expected.size()) << ::testing::PrintToString(problems);
        for (size_t i = 0; i < problems.size(); ++i)
            EXPECT_NE(problems[i].find(Utf8(c.expected[i])), std::string::npos)
                << problems[i] << "\n  expected: " << c.expected[i];
    }
}

// The widths in a problem line are the engine's: the sum of the glyphs' advances, against the
// label's width.
TEST(TextFit, TheWidthsAreTheFontsOwn) {
    const std::string texts = R"({"name": "I.msg", "text": [[1049, "iiii"], [1033, "iiiiiiii"]]})";
    const std::vector<std::string> narrow = Problems(Description(texts, Label(0, 0, 2, 40, "I.msg")));
    ASSERT_EQ(narrow.size(), 2u);
    // Eight glyphs are twice as wide as four.
    auto width = [](const std::string& line) {
        const size_t is = line.rfind(" is ");
        return std::stoi(line.substr(is + 4));
    };
    EXPECT_EQ(width(narrow[1]), 2 * width(narrow[0]));
    // A label exactly as wide as the English text takes it; one pixel less does not.
    const int w = width(narrow[1]);
    EXPECT_EQ(Problems(Description(texts, Label(20, 0, w, 40, "I.msg", 0))).size(), 0u);
    EXPECT_EQ(Problems(Description(texts, Label(20, 0, w - 1, 40, "I.msg", 0))).size(), 1u);
}

} // namespace
