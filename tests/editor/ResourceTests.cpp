/*
 * Tests for the editor's resource provider and its window. `WebUiEditor::provide` serves the
 * compiled-in page as UTF-8 text with a byte order mark in front, and inserts a skin-specific
 * first style block right after the head's opening tag. Paths with a dot in their last segment get
 * no resource. The window tests check a fixed size, a single web view child, no keyboard focus
 * anywhere, and that parameters can still be automated once the editor is gone.
 */
#include "EditorTestSupport.h"

#include <VornaPageData.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using editortest::RecordedEditor;

//==============================================================================
TEST (EditorResources, ThePageIsServedAsUtf8ForTheRootAndForPathsWhoseLastSegmentHasNoDot)
{
    const unsigned char byteOrderMark[] { 0xef, 0xbb, 0xbf };
    // The reference the served page must match byte for byte, once the mark and the inserted style
    // block are removed.
    const std::string page (VornaPageData::index_html, static_cast<size_t> (VornaPageData::index_htmlSize));

    // The page as compiled in, with the skin's surface first in its head.
    const struct
    {
        bool light;
        const char* firstStyle;
    } skins[] = { { false,
                    "<style id=\"kd-first\">html:root,html:root body{background:#2d2d2d!important;overflow:hidden!important}"
                    "html:root body{visibility:hidden!important}</style>" },
                  { true,
                    "<style id=\"kd-first\">html:root,html:root body{background:#dcdcdc!important;overflow:hidden!important}"
                    "html:root body{visibility:hidden!important}</style>" } };

    for (const auto& skin : skins)
    {
        // The dot in "/a.b/c" sits in a middle segment, so it is still served; "editor" without a
        // leading slash is served too.
        for (const auto* path : { "", "/", "/editor", "/dir/", "/a.b/c", "editor" })
        {
            SCOPED_TRACE (std::string (path) + (skin.light ? " light" : " dark"));
            const auto resource = WebUiEditor::provide (path, skin.light);
            ASSERT_TRUE (resource.has_value());
            EXPECT_EQ (resource->mimeType, "text/html");
            ASSERT_GT (resource->data.size(), sizeof (byteOrderMark));
            // The served data must start with exactly these three bytes; the text checks below
            // skip past them.
            EXPECT_EQ (std::memcmp (resource->data.data(), byteOrderMark, sizeof (byteOrderMark)), 0);

            std::string served (reinterpret_cast<const char*> (resource->data.data()) + sizeof (byteOrderMark),
                                resource->data.size() - sizeof (byteOrderMark));
            const auto at = served.find (skin.firstStyle);
            ASSERT_NE (at, std::string::npos);
            // "<head>" is six characters long, so the style block must begin exactly where that
            // tag ends.
            EXPECT_EQ (served.rfind ("<head>", at), at - 6) << "right after the head's opening tag";
            served.erase (at, std::strlen (skin.firstStyle));
            // After the inserted block is erased, nothing else may differ from the compiled-in
            // page.
            EXPECT_TRUE (served == page) << "otherwise the page as compiled in";
        }
    }
}

TEST (EditorResources, PathsNamingAFileAreRefused)
{
    // "/." and "/dir/.hidden" show that any dot in the last segment counts, a leading one
    // included.
    for (const auto* path : { "/index.html", "/favicon.ico", "/a/b.js", "index.html", "/.", "/dir/.hidden" })
    {
        SCOPED_TRACE (path);
        EXPECT_FALSE (WebUiEditor::provide (path).has_value());
    }
}

TEST (EditorWindow, TheEditorIsAFixed1024By512WindowFilledByTheWebViewAndNothingTakesKeyboardFocus)
{
    RecordedEditor e;
    EXPECT_EQ (e.editor->getWidth(), 1024);
    EXPECT_EQ (e.editor->getHeight(), 512);
    EXPECT_FALSE (e.editor->isResizable());
    EXPECT_FALSE (e.editor->getWantsKeyboardFocus());

    ASSERT_EQ (e.editor->getNumChildComponents(), 1);
    auto* webView = e.editor->getChildComponent (0);
    EXPECT_NE (dynamic_cast<juce::WebBrowserComponent*> (webView), nullptr);
    EXPECT_EQ (webView->getBounds(), e.editor->getLocalBounds());
    EXPECT_TRUE (webView->isVisible());
    EXPECT_FALSE (webView->getWantsKeyboardFocus());
}

TEST (EditorWindow, TheProcessorCreatesTheWebEditor)
{
    VornaProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    EXPECT_NE (dynamic_cast<WebUiEditor*> (editor.get()), nullptr);
}

TEST (EditorWindow, AfterTheEditorClosesTheHostCanAutomateEveryParameter)
{
    // A parameter listener the closed editor left behind would be called on
    // freed memory here; the ASan build of these tests reports that.
    VornaProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    // The editor is destroyed before any automation, so a listener it left registered would point
    // at freed memory.
    editor.reset();

    const auto automateEveryParameter = [&processor]
    {
        for (auto* parameter : processor.getParameters())
            for (const float value : { 1.0f, 0.0f, 0.5f })
                parameter->setValueNotifyingHost (value);
    };
    automateEveryParameter();
    // The same calls are repeated from a second thread and joined before the value is checked.
    std::thread automation (automateEveryParameter); // as a host's automation thread would
    automation.join();

    // The last normalised value each parameter receives is 0.5, which reads back as 50 for mix.
    EXPECT_FLOAT_EQ (editortest::rawValue (processor, "mix"), 50.0f);
}
