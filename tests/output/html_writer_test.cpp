#include "output/html_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

std::string page;

void toPage(const char *bytes, int16_t count, bool last) {
    page.append(bytes, static_cast<size_t>(count));
    if (last) page += '\n';
}

std::string escaped(std::string_view text) {
    page.clear();
    HtmlWriter html(toPage);
    html.text(text);
    html.endLine();
    page.pop_back();
    return page;
}

// Whatever bytes a name holds, it stays text: the characters HTML gives a
// meaning become references, and what is no UTF-8 (or a control character)
// becomes U+FFFD, so that the page is valid UTF-8.
TEST(HtmlWriter, TextFromOutsideCannotBecomeMarkup) {
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"</svg><script>", "&lt;/svg&gt;&lt;script&gt;"},
        {"a&b \"c\" 'd'", "a&amp;b &quot;c&quot; &#39;d&#39;"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},          // kept
        {"\xFF\xC3", "\xEF\xBF\xBD\xEF\xBF\xBD"},                          // no UTF-8
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                          // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},          // a surrogate
        {"a\nb\x7F", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},                     // controls
        {std::string_view("a\0b", 3), "a\xEF\xBF\xBD" "b"},
    };
    for (const auto &c : cases) EXPECT_EQ(escaped(c.in), c.out) << c.in;
}

TEST(HtmlWriter, ALineLongerThanItsBufferGoesOutWhole) {
    page.clear();
    HtmlWriter html(toPage);
    const std::string name(20000, '<');
    html.text(name);
    html.raw("|").fixed(-12345, 2).raw("|").fixed(7, 6).raw("|").integer(INT64_MIN);
    html.endLine();
    std::string expected;
    for (int i = 0; i < 20000; ++i) expected += "&lt;";
    expected += "|-123.45|0.000007|-9223372036854775808\n";
    EXPECT_EQ(page, expected);
    EXPECT_EQ(html.written(), static_cast<int64_t>(expected.size()));
}

}  // namespace
