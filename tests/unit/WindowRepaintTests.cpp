// The window on the screen shows what changed in it: a tab clicked shows its page, a value
// chosen in a list shows in its box, with nothing but the window's own refresh running. The
// Windows build runs it (the Windows check, under Wine, on its virtual display). On X11 a window
// in this test process would need the framework's application object for its error handlers;
// the standalone program's tests open the Linux windows instead.

#include "tests/unit/EditorFixture.h"

#include <functional>

namespace
{
    /**
        The window itself: holds the editor above a strip of its own that nothing in the editor can
        mark for painting, and notes, for each paint the system asks of it, whether the painted
        region reached a given area and that strip. The system's own paint of the window shown
        covers the whole window; a paint of what the program marked as changed leaves the strip out.
    */
    class PaintedWindow final : public juce::Component
    {
    public:
        explicit PaintedWindow (juce::Component& content)
        {
            setOpaque (true);   // as the standalone's and the hosts' windows: only the marked areas are painted
            addAndMakeVisible (content);
            setSize (content.getWidth(), content.getHeight() + strip.getHeight());
            strip.setWidth (getWidth());
            strip.setY (content.getHeight());
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

        void paintOverChildren (juce::Graphics& g) override
        {
            ++paints;
            if (g.clipRegionIntersects (watched) && ! g.clipRegionIntersects (strip))
                ++paintsOfTheChangeAlone;
        }

        juce::Rectangle<int> watched, strip { 0, 0, 0, 6 };
        int paints = 0, paintsOfTheChangeAlone = 0;
    };

    /** Runs the message loop until `done` holds or 5 s have passed; true when it held. */
    bool runUntil (const std::function<bool()>& done)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000.0;
        while (! done())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
        return true;
    }
}

class WindowRepaints : public EditorFixture {};

TEST_F (WindowRepaints, WhatChangesInTheOpenWindowIsPaintedByItsOwnRefresh)
{
#if ! JUCE_WINDOWS
    GTEST_SKIP() << "X11 windows are opened by the standalone program's tests";
#endif
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    struct Case
    {
        const char* name;
        std::function<juce::Component& (TalvikEditor&)> changed;   // what shows the change
        std::function<void (TalvikEditor&)> change;                  // what the user did
    };
    const Case cases[] = {
        { "the BEATBOX tab shows its page", [] (TalvikEditor& e) -> juce::Component& { return e.beatboxPage; },
          [] (TalvikEditor& e) { e.header.beatboxTab.onClick(); } },
        { "a QUANTIZE value chosen shows in its box",
          [] (TalvikEditor& e) -> juce::Component& { return e.toolbar.quantizeBox; },
          [] (TalvikEditor& e) { e.toolbar.quantizeBox.setSelectedItemIndex (e.toolbar.quantizeBox.getNumItems() - 1); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        open();
        PaintedWindow window (*editor);
        auto& changed = c.changed (*editor);
        window.watched = window.getLocalArea (&changed, changed.getLocalBounds().reduced (2));
        window.addToDesktop (0);
        window.setVisible (true);
        ASSERT_TRUE (runUntil ([&] { return window.paints > 0; })) << "the window never painted at all";

        // What the window marked while it opened goes out with its refresh, so that the change
        // below is painted on its own.
        TalvikEditorTestAccess::tick (*editor);

        c.change (*editor);
        EXPECT_TRUE (runUntil ([&] { return window.paintsOfTheChangeAlone > 0; })) << "the change never reached the screen";

        window.removeFromDesktop();
        editor.reset();
        processor.reset();
    }
}
