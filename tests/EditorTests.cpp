#include "formats/lv2/EditorPortBridge.h"
#include "formats/lv2/Lv2Ports.h"
#include "formats/clap/ParameterEventQueue.h"
#include "formats/clap/QueuedEnginePlate.h"
#include "PlateView.h"
#include "ProcessorHelpers.h"
#include "gui/PanelLayout.h"
#include "formats/juce/PluginEditor.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
 #include "BareXServer.h"
#endif

#include <array>
#include <thread>

namespace
{
using testing_support::PlateView;

/** Records what the host would be told: values, and the gesture brackets as
    "b<index>" and "e<index>" in the order of everything sent. */
struct HostRecorder : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        sent.push_back ({ index, value });
        events.add ("v" + juce::String (index));
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.add ("b" + juce::String (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.add ("e" + juce::String (index)); }

    void clear()
    {
        sent.clear();
        events.clear();
    }

    /** The events with runs of one parameter's values folded into one "v<index>". */
    juce::String folded() const
    {
        juce::StringArray f;
        for (const auto& e : events)
            if (! (e.startsWith ("v") && f.size() > 0 && f[f.size() - 1] == e))
                f.add (e);
        return f.joinIntoString (" ");
    }

    std::vector<std::pair<int, float>> sent;
    juce::StringArray events;
};

/** A mouse event on a component, as the framework would deliver it. */
juce::MouseEvent mouseEventOn (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt, int clicks, bool dragged,
                               juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, now, downAt, now,
                             clicks, dragged);
}

/** Two channels of a loud sine: enough to make the compressor work hard. */
juce::AudioBuffer<float> loudSine (int numSamples)
{
    juce::AudioBuffer<float> loud (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < 2; ++ch)
            loud.setSample (ch, i, 0.9f * (float) std::sin (i * 0.05));
    return loud;
}

/** Mean brightness difference between a picture and the left face's 2x art over a
    patch of plain plate (between the screw and the IN knob); `scale` maps art pixels
    to picture pixels (1: the picture is at the art's size, 0.5: at half of it). */
double differenceFromArt (const juce::Image& picture, double scale)
{
    const auto art = ostrid::artImage ("leftPanelImage");
    double difference = 0.0;
    int count = 0;
    for (int y = 60; y < 80; ++y)
        for (int x = 20; x < 60; ++x, ++count)
            difference += std::abs (picture.getPixelAt ((int) (x * scale), (int) (y * scale)).getBrightness() - art.getPixelAt (x, y).getBrightness());
    return difference / count;
}

/** Presses a control, drags it upwards in a few steps and lets go. */
void dragUpwards (juce::Component& c, int steps, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
{
    const auto start = c.getLocalBounds().getCentre().toFloat();
    c.mouseDown (mouseEventOn (c, start, start, 1, false, button));
    for (int i = 1; i <= steps; ++i)
        c.mouseDrag (mouseEventOn (c, start.translated (0.0f, -12.0f * (float) i), start, 1, true, button));
    c.mouseUp (mouseEventOn (c, start.translated (0.0f, -12.0f * (float) steps), start, 1, true, button));
}

/** A click where the control is: press and release (`clicks` 2: the second
    click of a double click, with the double click between them). */
void clickOn (juce::Component& c, juce::ModifierKeys button, int clicks = 1)
{
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    c.mouseDown (mouseEventOn (c, centre, centre, clicks, false, button));
    if (clicks == 2)
        c.mouseDoubleClick (mouseEventOn (c, centre, centre, clicks, false, button));
    c.mouseUp (mouseEventOn (c, centre, centre, clicks, false, button));
}

class Panel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = testing_support::makePrepared (2);
        connection = std::make_unique<ostrid::ProcessorPlate> (*processor);
        panel = std::make_unique<ModuleTarnUI> (connection.get());
        processor->addListener (&host);
    }

    void TearDown() override
    {
        panel.reset();
        processor->removeListener (&host);
    }

    void refresh() { panel->timerCallback (ModuleTarnUI::refreshTimer); }

    struct Rotary
    {
        juce::Slider* slider;
        int index;
    };

    PlateView plate() const { return PlateView (*panel); }

    /** The eight rotary controls and the parameters they move. */
    std::vector<Rotary> rotaries() const
    {
        std::vector<Rotary> r;
        for (const char* name : { "In", "Out", "Ceiling", "Attack", "StereoLink", "Level", "Analog", "Mix" })
            r.push_back ({ &plate().knob (name), PlateView::parameterIndex (name) });
        return r;
    }

    std::unique_ptr<OstridAudioProcessor> processor;
    std::unique_ptr<ostrid::ProcessorPlate> connection;
    std::unique_ptr<ModuleTarnUI> panel;
    HostRecorder host;
};
} // namespace

TEST (LevelKnobTaper, ForwardAndInverse)
{
    const struct
    {
        double knob;
        float parameter;
    } table[] = { { 0.0, 0.0f }, { 0.25, 0.05f }, { 0.5, 0.1f }, { 0.7, 0.5f }, { 0.9, 0.9f }, { 1.0, 1.0f } };

    for (const auto& t : table)
    {
        EXPECT_NEAR (ostrid::levelKnobToParameter (t.knob), t.parameter, 1e-6f) << t.knob;
        EXPECT_NEAR (ostrid::parameterToLevelKnob ((double) t.parameter), t.knob, 1e-6) << t.knob;
    }

    for (double k = 0.0; k <= 1.0; k += 0.01)
        EXPECT_NEAR (ostrid::parameterToLevelKnob ((double) ostrid::levelKnobToParameter (k)), k, 1e-6) << k;
}

TEST (CalibrationReadout, DbuTexts)
{
    EXPECT_EQ (ostrid::calibrationText (5.0), "13.2 dBu");
    EXPECT_EQ (ostrid::calibrationText (20.0), "25.2 dBu");
    EXPECT_EQ (ostrid::calibrationText ((double) (0.5860558152198792f * 15.0f + 5.0f)), "22.0 dBu");
    EXPECT_EQ (ostrid::calibrationText (13.790836922), "22.0 dBu");
    EXPECT_EQ (ostrid::calibrationText (0.5), "-6.8 dBu");
}

TEST_F (Panel, ConstructionStateAndLayout)
{
    EXPECT_EQ (panel->getWidth(), 300);
    EXPECT_EQ (panel->getHeight(), 525);
    EXPECT_EQ (panel->getNumChildComponents(), 25);
    EXPECT_EQ (plate().part<juce::Label> ("versionLabel").getText(), "1.1.5");
    EXPECT_FALSE (plate().part<juce::HyperlinkButton> ("updateLink").isVisible());
    EXPECT_EQ (plate().part<juce::ImageButton> ("meterFace").getAlpha(), 1.0f);
    EXPECT_TRUE (plate().part<juce::ImageButton> ("meterFace").isOpaque());
    EXPECT_EQ (plate().knob ("In").getValue(), 0.0);
    EXPECT_EQ (plate().part<juce::Label> ("levelLabel").getText(), "xx dBu");
    EXPECT_EQ (plate().knob ("Ceiling").getBounds(), juce::Rectangle<int> (38, 383, 77, 77));
    EXPECT_EQ (plate().part<FerroSmallVu> ("grMeter").getBounds(), juce::Rectangle<int> (46, 135, 52, 24));

    // Stacking: the needle over the lit face, the knob over its legend.
    EXPECT_LT (panel->getIndexOfChildComponent (&plate().part<juce::ImageButton> ("meterFace")), panel->getIndexOfChildComponent (&plate().part<FerroSmallVu> ("grMeter")));
    EXPECT_LT (panel->getIndexOfChildComponent (&plate().part<juce::ImageButton> ("stereoLinkLegend")), panel->getIndexOfChildComponent (&plate().knob ("StereoLink")));

    // Not visible yet: the polling starts when the editor shows the panel.
    EXPECT_FALSE (panel->isTimerRunning (ModuleTarnUI::refreshTimer));
    EXPECT_TRUE (panel->isTimerRunning (ModuleTarnUI::updateCheckTimer));
    panel->setVisible (true);
    EXPECT_TRUE (panel->isTimerRunning (ModuleTarnUI::refreshTimer));
    EXPECT_TRUE (panel->isTimerRunning (ModuleTarnUI::meterTimer));
}

TEST_F (Panel, EveryChildByItsNameInStackingOrderAndEveryParameterWithItsControl)
{
    // The plate's children as its drawing stacks them, each found by its name.
    const char* const children[] = { "releaseLabel", "versionLabel", "updateLink", "meterFace", "inKnob", "outKnob", "ceilingKnob",
                                     "modeCButton", "rel1Button", "modeLButton", "modeOffButton", "rel2Button", "dsButton", "grMeter",
                                     "attackKnob", "stereoLinkLegend", "stereoLinkKnob", "levelTrim", "levelLabel", "analogTrim",
                                     "humLabel", "calibrationCaption", "analogCaption", "ratioLabel", "mixKnob" };
    ASSERT_EQ ((int) std::size (children), panel->getNumChildComponents());
    for (int i = 0; i < (int) std::size (children); ++i)
    {
        auto& child = plate().part (children[i]);
        EXPECT_EQ (panel->getIndexOfChildComponent (&child), i) << children[i];
        EXPECT_FALSE (child.getBounds().isEmpty()) << children[i];
    }
    EXPECT_EQ (panel->part ("noSuchChild"), nullptr);

    // Each parameter's control, the same object whether found by name or by parameter.
    const struct
    {
        const char* parameter;
        ostrid::Mode mode;
        const char* child;
    } controls[] = { { "In", {}, "inKnob" }, { "Out", {}, "outKnob" }, { "Rel1", {}, "rel1Button" }, { "Rel2", {}, "rel2Button" }, { "DS", {}, "dsButton" }, { "Mode", ostrid::Mode::compress, "modeCButton" }, { "Mode", ostrid::Mode::limit, "modeLButton" }, { "Mode", ostrid::Mode::off, "modeOffButton" }, { "Ceiling", {}, "ceilingKnob" }, { "Attack", {}, "attackKnob" }, { "StereoLink", {}, "stereoLinkKnob" }, { "Level", {}, "levelTrim" }, { "Analog", {}, "analogTrim" }, { "Mix", {}, "mixKnob" } };
    for (const auto& c : controls)
        EXPECT_EQ (panel->controlFor (PlateView::parameterIndex (c.parameter), c.mode), &plate().part (c.child)) << c.child;
    EXPECT_EQ (panel->controlFor (ostrid::modeParameter, ostrid::Mode::bypass), nullptr); // only the host reaches the bypass
    EXPECT_EQ (panel->controlFor (ostrid::numParameters), nullptr);
}

TEST_F (Panel, KnobsSendTheirParametersThroughTheTaperOrAsTheyStand)
{
    // Knob value set, and what reaches the host: In and Out through the level taper.
    const double values[] = { 0.7, 0.25, 0.3, 0.6, 0.45, 0.75, 1.0, 0.35 };
    const float sent[] = { 0.5f, 0.05f, 0.3f, 0.6f, 0.45f, 0.75f, 1.0f, 0.35f };
    struct Case
    {
        juce::Slider* slider;
        double value;
        int index;
        float sent;
    };
    std::vector<Case> cases;
    for (size_t i = 0; i < 8; ++i)
        cases.push_back ({ rotaries()[i].slider, values[i], rotaries()[i].index, sent[i] });

    for (const auto& c : cases)
    {
        host.clear();
        c.slider->setValue (c.value, juce::sendNotificationSync);
        ASSERT_EQ (host.sent.size(), 1u) << c.index;
        EXPECT_EQ (host.sent[0].first, c.index);
        EXPECT_NEAR (host.sent[0].second, c.sent, 1e-6f) << c.index;
        EXPECT_NEAR (processor->getParameter (c.index), c.sent, 1e-6f) << c.index;
    }
}

TEST_F (Panel, EveryDragClickAndResetIsOneGestureForTheHost)
{
    // Hosts record touch automation only between a begin and an end gesture.
    panel->resized();

    for (const auto& r : rotaries())
    {
        const juce::String i (r.index);
        r.slider->setValue (0.0, juce::dontSendNotification);
        host.clear();
        dragUpwards (*r.slider, 6);
        EXPECT_GE (host.sent.size(), 1u) << r.index;
        EXPECT_EQ (host.folded(), "b" + i + " v" + i + " e" + i) << host.events.joinIntoString (" ");
        EXPECT_GT (processor->getParameter (r.index), 0.0f) << r.index; // the drag moved it

        // A double click arrives inside the press that started it: still one gesture.
        if (r.slider->isDoubleClickReturnEnabled())
        {
            r.slider->setValue (0.95, juce::dontSendNotification);
            host.clear();
            const auto centre = r.slider->getLocalBounds().getCentre().toFloat();
            r.slider->mouseDown (mouseEventOn (*r.slider, centre, centre, 2, false));
            r.slider->mouseDoubleClick (mouseEventOn (*r.slider, centre, centre, 2, false));
            r.slider->mouseUp (mouseEventOn (*r.slider, centre, centre, 2, false));
            EXPECT_EQ (host.folded(), "b" + i + " v" + i + " e" + i) << host.events.joinIntoString (" ");
        }
    }

    refresh(); // Mode 0 lit
    const struct
    {
        juce::Button* button;
        int index;
    } buttons[] = { { &plate().button ("Mode", ostrid::Mode::limit), 5 }, { &plate().button ("Rel1"), 2 }, { &plate().button ("Rel2"), 3 }, { &plate().button ("DS"), 4 } };
    for (const auto& b : buttons)
    {
        host.clear();
        panel->buttonClicked (b.button);
        const juce::String i (b.index);
        EXPECT_EQ (host.events.joinIntoString (" "), "b" + i + " v" + i + " e" + i);
    }

    // An editor closed in the middle of a drag ends the gesture it began.
    host.clear();
    auto& mix = plate().knob ("Mix");
    const auto centre = mix.getLocalBounds().getCentre().toFloat();
    mix.mouseDown (mouseEventOn (mix, centre, centre, 1, false));
    mix.mouseDrag (mouseEventOn (mix, centre.translated (0.0f, -30.0f), centre, 1, true));
    panel.reset();
    EXPECT_EQ (host.folded(), "b11 v11 e11");
}

TEST_F (Panel, OnlyTheLeftButtonMovesAControl)
{
    // The right button belongs to the zoom menu wherever it lands: in a host
    // window that scales the plate, a right click meant for the menu may land
    // on any control, and a setting changed there would be saved in the project.
    panel->resized();
    refresh();
    std::vector<juce::Component*> controls;
    for (const auto& r : rotaries())
        controls.push_back (r.slider);
    for (auto mode : { ostrid::Mode::compress, ostrid::Mode::limit, ostrid::Mode::off })
        controls.push_back (&plate().button ("Mode", mode));
    for (const char* name : { "Rel1", "Rel2", "DS" })
        controls.push_back (&plate().button (name));

    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    const auto middle = juce::ModifierKeys (juce::ModifierKeys::middleButtonModifier);
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    for (auto* control : controls)
    {
        // Away from the values a double click or a drag would give.
        if (auto* slider = dynamic_cast<juce::Slider*> (control))
            slider->setValue (0.45, juce::dontSendNotification);
        std::array<float, ostrid::numParameters> before {};
        for (int i = 0; i < ostrid::numParameters; ++i)
            before[(size_t) i] = processor->getParameter (i);

        for (const auto button : { right, middle, right.withFlags (juce::ModifierKeys::leftButtonModifier) })
        {
            host.clear();
            dragUpwards (*control, 6, button);
            clickOn (*control, button);
            clickOn (*control, button, 2);
            EXPECT_TRUE (host.events.isEmpty()) << control->getName() << " at " << control->getBounds().toString() << ": " << host.events.joinIntoString (" ");
        }
        for (int i = 0; i < ostrid::numParameters; ++i)
            EXPECT_EQ (processor->getParameter (i), before[(size_t) i]) << i;

        // The same hand with the left button does reach the host: the path is live.
        host.clear();
        if (control == &plate().button ("Mode", ostrid::Mode::compress)) // lit: sends nothing by design
            continue;
        if (dynamic_cast<juce::Slider*> (control) != nullptr)
            dragUpwards (*control, 6, left);
        else
            clickOn (*control, left);
        EXPECT_FALSE (host.sent.empty()) << control->getBounds().toString();
        refresh();
    }
}

TEST_F (Panel, DoubleClickValuesRestoreTheInitialSettings)
{
    const struct
    {
        juce::Slider* slider;
        double returnValue;
        int index;
        float sent;
    } cases[] = {
        { &plate().knob ("In"), 0.5, 0, 0.1f },
        { &plate().knob ("Out"), 0.8, 1, 0.7f },
        { &plate().knob ("Ceiling"), 0.5, 6, 0.5f },
        { &plate().knob ("Attack"), 0.2, 7, 0.2f },
        { &plate().knob ("StereoLink"), 0.0, 8, 0.0f },
        { &plate().knob ("Level"), 0.5860558152198792, 9, 0.5860558f },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (c.slider->isDoubleClickReturnEnabled()) << c.index;
        EXPECT_NEAR (c.slider->getDoubleClickReturnValue(), c.returnValue, 1e-6) << c.index;
        c.slider->setValue (0.95, juce::dontSendNotification);
        host.sent.clear();
        // What the slider does on a double click.
        c.slider->setValue (c.slider->getDoubleClickReturnValue(), juce::sendNotificationSync);
        ASSERT_EQ (host.sent.size(), 1u);
        EXPECT_NEAR (host.sent[0].second, c.sent, 1e-6f) << c.index;
    }

    EXPECT_FALSE (plate().knob ("Analog").isDoubleClickReturnEnabled());
    EXPECT_FALSE (plate().knob ("Mix").isDoubleClickReturnEnabled());

    // Stepped controls only rest on their steps.
    plate().knob ("Ceiling").setValue (0.33, juce::dontSendNotification);
    EXPECT_NEAR (plate().knob ("Ceiling").getValue(), 0.3, 1e-9);
    plate().knob ("Analog").setValue (0.7, juce::dontSendNotification);
    EXPECT_EQ (plate().knob ("Analog").getValue(), 0.5);
}

TEST_F (Panel, ModeButtonsSendOnlyWhenNotLit)
{
    refresh(); // Mode 0: C lit
    const struct
    {
        juce::Button* button;
        float sent; // < 0: nothing
    } clicks[] = {
        { &plate().button ("Mode", ostrid::Mode::compress), -1.0f },
        { &plate().button ("Mode", ostrid::Mode::limit), 0.34f },
        { &plate().button ("Mode", ostrid::Mode::limit), -1.0f },
        { &plate().button ("Mode", ostrid::Mode::off), 0.67f },
        { &plate().button ("Mode", ostrid::Mode::compress), 0.0f },
    };

    for (const auto& c : clicks)
    {
        host.sent.clear();
        panel->buttonClicked (c.button);
        if (c.sent < 0.0f)
        {
            EXPECT_TRUE (host.sent.empty());
        }
        else
        {
            ASSERT_EQ (host.sent.size(), 1u);
            EXPECT_EQ (host.sent[0].first, 5);
            EXPECT_EQ (host.sent[0].second, c.sent);
        }
        EXPECT_FALSE (c.button->getToggleState() && c.sent >= 0.0f); // the click does not light the button
        refresh();
    }
}

TEST_F (Panel, ReleaseAndDsButtonsToggleThroughTheProcessor)
{
    for (int index : { 2, 3, 4 })
    {
        juce::Button* button = &plate().button (ostrid::parameterName (index));
        processor->setParameter (index, 0.3f); // a host value below the switch point: off
        host.sent.clear();
        panel->buttonClicked (button);
        panel->buttonClicked (button);
        ASSERT_EQ (host.sent.size(), 2u);
        EXPECT_EQ (host.sent[0].second, 1.0f);
        EXPECT_EQ (host.sent[1].second, 0.0f);
    }
}

TEST_F (Panel, RefreshFollowsTheProcessorAndSendsNothingBack)
{
    processor->setParameter (2, 1.0f);
    processor->setParameter (3, 1.0f);
    processor->setParameter (0, 0.5f);
    processor->setParameter (6, 0.8f);
    host.sent.clear();
    refresh();

    EXPECT_TRUE (host.sent.empty());
    EXPECT_EQ (plate().part<juce::Label> ("releaseLabel").getText(), "2 sec");
    EXPECT_NEAR (plate().knob ("In").getValue(), 0.7, 1e-6);
    EXPECT_NEAR (plate().knob ("Ceiling").getValue(), 0.8, 1e-6);
    EXPECT_TRUE (plate().button ("Rel1").getToggleState());
    EXPECT_TRUE (plate().button ("Mode", ostrid::Mode::compress).getToggleState());
    EXPECT_EQ (plate().part<juce::Label> ("ratioLabel").getText(), "2:1");
    EXPECT_EQ (plate().part<juce::Label> ("levelLabel").getText(), "22.0 dBu");
    EXPECT_EQ (plate().part<juce::Label> ("humLabel").getText(), "50 Hz");

    const struct
    {
        bool rel1, rel2;
        const char* text;
    } releases[] = { { false, false, "0.1 sec" }, { true, false, "0.5 sec" }, { false, true, "2.5 sec" }, { true, true, "2 sec" } };
    for (const auto& r : releases)
    {
        processor->setParameter (2, r.rel1 ? 1.0f : 0.0f);
        processor->setParameter (3, r.rel2 ? 1.0f : 0.0f);
        refresh();
        EXPECT_EQ (plate().part<juce::Label> ("releaseLabel").getText(), r.text);
    }

    const struct
    {
        float level;
        const char* text;
    } levels[] = { { 0.0f, "13.2 dBu" }, { 1.0f, "25.2 dBu" }, { 0.5860558f, "22.0 dBu" } };
    for (const auto& l : levels)
    {
        processor->setParameter (9, l.level);
        refresh();
        EXPECT_EQ (plate().part<juce::Label> ("levelLabel").getText(), l.text);
        EXPECT_NEAR (plate().knob ("Level").getValue(), l.level, 1e-6);
    }

    const struct
    {
        float analog;
        double trim;
        const char* text;
    } hums[] = { { 0.0f, 0.0, "off" }, { 0.5f, 0.5, "50 Hz" }, { 1.0f, 1.0, "60 Hz" } };
    for (const auto& h : hums)
    {
        processor->setParameter (10, h.analog);
        refresh();
        EXPECT_EQ (plate().part<juce::Label> ("humLabel").getText(), h.text);
        EXPECT_EQ (plate().knob ("Analog").getValue(), h.trim);
    }

    EXPECT_TRUE (host.sent.empty());
}

TEST_F (Panel, FullBypassFadesTheFaceAndRestsTheNeedle)
{
    // Some gain reduction to show first.
    auto loud = loudSine (4410);
    juce::MidiBuffer midi;
    processor->processBlock (loud, midi);
    ASSERT_GT (processor->engine().compressorModel().getGainReduction(), 1.0);

    processor->setParameter (5, 1.0f); // mode 3
    refresh();
    for (auto mode : { ostrid::Mode::compress, ostrid::Mode::limit, ostrid::Mode::off })
        EXPECT_FALSE (plate().button ("Mode", mode).getToggleState()) << (int) mode;
    EXPECT_EQ (plate().part<juce::Label> ("ratioLabel").getText(), "1:1");
    ASSERT_TRUE (panel->isTimerRunning (ModuleTarnUI::fadeOutTimer));

    int ticks = 0;
    while (panel->isTimerRunning (ModuleTarnUI::fadeOutTimer) && ticks < 20)
    {
        panel->timerCallback (ModuleTarnUI::fadeOutTimer);
        ++ticks;
    }
    EXPECT_EQ (ticks, 5);
    EXPECT_EQ (plate().part<juce::ImageButton> ("meterFace").getAlpha(), 0.0f);

    // The needle heads for its rest position although the compressor still holds a reading.
    plate().part<FerroSmallVu> ("grMeter").needlePosition = 0.8f;
    plate().part<FerroSmallVu> ("grMeter").needleVelocity = 0.0f;
    panel->feedMeter();
    EXPECT_LT (plate().part<FerroSmallVu> ("grMeter").needleVelocity, 0.0f);

    // Back to a compressing mode: the face fades in again.
    processor->setParameter (5, 0.0f);
    refresh();
    ASSERT_TRUE (panel->isTimerRunning (ModuleTarnUI::fadeInTimer));
    for (int i = 0; i < 5; ++i)
        panel->timerCallback (ModuleTarnUI::fadeInTimer);
    EXPECT_EQ (plate().part<juce::ImageButton> ("meterFace").getAlpha(), 1.0f);
    EXPECT_FALSE (panel->isTimerRunning (ModuleTarnUI::fadeInTimer));

    plate().part<FerroSmallVu> ("grMeter").needlePosition = 0.1f;
    plate().part<FerroSmallVu> ("grMeter").needleVelocity = 0.0f;
    panel->feedMeter();
    EXPECT_GT (plate().part<FerroSmallVu> ("grMeter").needleVelocity, 0.0f);
}

TEST_F (Panel, OffModeKeepsTheFaceLitAndRestsTheNeedle)
{
    processor->setParameter (5, 0.67f);
    refresh();
    EXPECT_TRUE (plate().button ("Mode", ostrid::Mode::off).getToggleState());
    EXPECT_EQ (plate().part<juce::Label> ("ratioLabel").getText(), "1:1");
    EXPECT_FALSE (panel->isTimerRunning (ModuleTarnUI::fadeOutTimer));
    EXPECT_EQ (plate().part<juce::ImageButton> ("meterFace").getAlpha(), 1.0f);

    plate().part<FerroSmallVu> ("grMeter").needlePosition = 0.8f;
    panel->feedMeter();
    EXPECT_LT (plate().part<FerroSmallVu> ("grMeter").needleVelocity, 0.0f);
}

TEST_F (Panel, MonoHidesTheStereoLinkPair)
{
    auto mono = testing_support::makePrepared (1);
    mono->setParameter (8, 0.6f);
    ostrid::ProcessorPlate monoConnection (*mono);
    ModuleTarnUI monoPanel (&monoConnection);
    auto& link = PlateView (monoPanel).knob ("StereoLink");
    monoPanel.timerCallback (ModuleTarnUI::refreshTimer);
    EXPECT_FALSE (link.isVisible());
    EXPECT_FALSE (PlateView (monoPanel).part<juce::ImageButton> ("stereoLinkLegend").isVisible());
    EXPECT_EQ (link.getValue(), 0.0); // keeps its last value while hidden

    mono->setPlayConfigDetails (2, 2, 44100.0, 512);
    mono->prepareToPlay (44100.0, 512);
    monoPanel.timerCallback (ModuleTarnUI::refreshTimer);
    EXPECT_TRUE (link.isVisible());
    EXPECT_NEAR (link.getValue(), 0.6, 1e-6);

    OstridAudioProcessor unprepared;
    ostrid::ProcessorPlate earlyConnection (unprepared);
    ModuleTarnUI early (&earlyConnection);
    early.timerCallback (ModuleTarnUI::refreshTimer);
    EXPECT_FALSE (PlateView (early).knob ("StereoLink").isVisible());
}

TEST (Editor, SnapshotShowsThePlateWithEveryControl)
{
    auto processor = testing_support::makePrepared (2);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 300);
    EXPECT_EQ (editor->getHeight(), 525);

    auto* panel = &dynamic_cast<OstridAudioProcessorEditor*> (editor.get())->panel();
    panel->timerCallback (ModuleTarnUI::refreshTimer);
    const PlateView plate (*panel);

    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    EXPECT_EQ (snapshot.getWidth(), 300);
    EXPECT_EQ (snapshot.getHeight(), 525);

    const auto file = juce::File (OSTRID_TEST_OUTPUT_DIR).getChildFile ("editor.png");
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (snapshot, out);
    }
    EXPECT_TRUE (file.existsAsFile());

    const auto centreOf = [&] (juce::Component& c) { return snapshot.getPixelAt (c.getBounds().getCentreX(), c.getBounds().getCentreY()); };
    const auto teal = [] (juce::Colour c) { return c.getGreen() > c.getRed() + 40 && c.getBlue() > c.getRed() + 40; };
    const auto red = [] (juce::Colour c) { return c.getRed() > c.getGreen() + 80; };

    for (const char* name : { "In", "Out", "Attack", "StereoLink", "Mix" })
        EXPECT_TRUE (teal (centreOf (plate.knob (name)))) << name << ": " << centreOf (plate.knob (name)).toDisplayString (true);
    EXPECT_TRUE (red (centreOf (plate.knob ("Ceiling"))));

    // The lit meter window is warm orange; the white caps are light, the black ones dark.
    const auto& face = plate.part ("meterFace");
    const auto meter = snapshot.getPixelAt (face.getX() + 10, face.getY() + 40);
    EXPECT_GT (meter.getRed(), 180);
    EXPECT_LT (meter.getBlue(), 120);
    const auto capOf = [&] (juce::Component& b) { return snapshot.getPixelAt (b.getX() + 17, b.getY() + 15); };
    EXPECT_GT (capOf (plate.button ("Rel1")).getBrightness(), 0.6f);
    EXPECT_LT (capOf (plate.button ("Mode", ostrid::Mode::compress)).getBrightness(), 0.3f);
    // The plate itself is dark; nothing of the white backdrop shows.
    EXPECT_LT (snapshot.getPixelAt (140, 10).getBrightness(), 0.3f);
}

TEST (Editor, AHostWindowOfAnotherSizeShowsTheWholePlateCentred)
{
    // JUCE's VST3 wrapper gives the editor the host window's size (Ardour's
    // is 392 px wide). A host may also keep its window at an earlier zoom.
    auto processor = testing_support::makePrepared (2);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    auto* e = dynamic_cast<OstridAudioProcessorEditor*> (editor.get());
    ASSERT_NE (e, nullptr);
    e->setZoom (1.0f);
    auto& plate = *e->panel().getParentComponent();
    const auto red = [] (juce::Colour c) { return c.getRed() > c.getGreen() + 80; };
    const auto capAt = [&] (float zoom) { return (PlateView (e->panel()).knob ("Ceiling").getBounds().getCentre().toFloat() * zoom).toInt() + plate.getPosition(); };

    const struct
    {
        float zoom;
        int hostWidth, hostHeight; // what the host makes of the size asked
        juce::Point<int> plateAt;
    } steps[] = {
        { 1.0f, 392, 525, { 46, 0 } },   // a wider window
        { 1.5f, 450, 788, { 0, 0 } },    // follows a larger zoom
        { 1.0f, 450, 788, { 75, 131 } }, // keeps its size after a smaller one
        { 1.5f, 450, 788, { 0, 0 } },    // the plate fills it again
        { 1.0f, 300, 525, { 0, 0 } },
    };
    for (const auto& step : steps)
    {
        e->panel().onZoomChosen (step.zoom);
        editor->setSize (step.hostWidth, step.hostHeight);
        EXPECT_EQ (plate.getPosition(), step.plateAt) << step.zoom << " in " << step.hostWidth << " x " << step.hostHeight;
        const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (red (snapshot.getPixelAt (capAt (step.zoom).x, capAt (step.zoom).y))) << step.zoom << " in " << step.hostWidth << " x " << step.hostHeight;
        // Around the plate, the plate's own paint.
        if (step.plateAt.x > 0)
        {
            EXPECT_EQ (snapshot.getPixelAt (0, step.hostHeight / 2).getARGB(), ostrid::layout::plateArgb) << step.hostWidth;
        }
    }
}

// The plate in a real window of the desktop, at the screen's top left and
// without a frame, for tests/scripts/plate-screenshots.sh: with
// OSTRID_SCREENSHOT_DIR set it writes "ready" there once the plate shows the
// processor's settings (its own timers have run), and closes when "taken"
// appears. The same on every platform, so the pictures can be compared.
TEST (Editor, OnTheDesktopForAScreenshot)
{
    const juce::File dir (juce::SystemStats::getEnvironmentVariable ("OSTRID_SCREENSHOT_DIR", {}));
    if (dir.getFullPathName().isEmpty())
        GTEST_SKIP() << "run by tests/scripts/plate-screenshots.sh";

#if ! JUCE_WINDOWS
    testing_support::BareXServer x; // a window manager's atoms on the bare Xvfb
    ASSERT_TRUE (x.available());
#endif
    auto processor = testing_support::makePrepared (2);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    ASSERT_NE (editor, nullptr);
    auto& panel = dynamic_cast<OstridAudioProcessorEditor*> (editor.get())->panel();
    editor->setTopLeftPosition (0, 0);
    editor->setOpaque (true);
    editor->addToDesktop (0);
    editor->setVisible (true);

    // Drawn by the panel's own timers, as a host shows it.
    auto& levelLabel = PlateView (panel).part<juce::Label> ("levelLabel");
    const auto level = levelLabel.getText();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return levelLabel.getText() != level; }, 10000)) << "the plate never refreshed";
    testing_support::pumpUntil ([] { return false; }, 500); // and painted
    ASSERT_TRUE (dir.getChildFile ("ready").replaceWithText ("ready"));
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return dir.getChildFile ("taken").exists(); }, 30000));
    editor->removeFromDesktop();
}

TEST (Editor, OpensClosesAndReopensWhileAudioRuns)
{
    auto processor = testing_support::makePrepared (2, 48000.0, 256);
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        int n = 0;
        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.5f * (float) std::sin ((n * 256 + i) * 0.03));
            processor->processBlock (buffer, midi);
            ++n;
        }
    });

    for (int round = 0; round < 20; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        auto* panel = &dynamic_cast<OstridAudioProcessorEditor*> (editor.get())->panel();
        for (int tick = 0; tick < 5; ++tick)
        {
            panel->timerCallback (ModuleTarnUI::refreshTimer);
            panel->timerCallback (ModuleTarnUI::meterTimer);
            PlateView (*panel).knob ("In").setValue ((tick + round) % 10 * 0.1, juce::sendNotificationSync);
        }
        editor.reset();
    }

    running = false;
    audio.join();
    EXPECT_TRUE (std::isfinite (processor->engine().compressorModel().getGainReduction()));
}

TEST (Editor, ScaledByTheHostTheArtStaysSharp)
{
    auto processor = testing_support::makePrepared (2);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    editor->setScaleFactor (2.0f);
    EXPECT_EQ (editor->getWidth(), 300); // logical size unchanged
    EXPECT_EQ (editor->getHeight(), 525);

    // Rendered at twice the size, the plate shows the art's own pixels: the fine grain
    // of the panel survives, as it would not from a 1x picture blown up.
    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f);
    ASSERT_EQ (snapshot.getWidth(), 600);
    ASSERT_EQ (snapshot.getHeight(), 1050);

    const double difference = differenceFromArt (snapshot, 1.0);
    EXPECT_LT (difference, 0.01);

    const auto oneX = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    EXPECT_GT (differenceFromArt (oneX, 0.5), difference); // the 1x picture has lost detail
}

TEST_F (Panel, TheMenuOffersOversamplingTicksTheFactorAndTheHostLearnsTheLatency)
{
    const auto items = [this] {
        juce::StringArray all;
        const auto menu = panel->createZoomMenu (1.0f, { 0, 0, 1920, 1200 });
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            all.add (it.getItem().text + (it.getItem().isTicked ? "*" : ""));
        return all.joinIntoString ("|");
    };
    EXPECT_EQ (items(), "100 %*|150 %|200 %|Oversampling|off*|2x|4x|8x");

    EXPECT_TRUE (panel->chooseFromMenu (ModuleTarnUI::oversamplingItem + 4));
    EXPECT_EQ (processor->engine().oversampling(), 4);
    EXPECT_EQ (items(), "100 %*|150 %|200 %|Oversampling|off|2x|4x*|8x");
    // Told from the message thread, as a host wants it.
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return processor->getLatencySamples() == 78; }, 5000));
    EXPECT_TRUE (host.sent.empty()) << "not a host parameter";

    EXPECT_TRUE (panel->chooseFromMenu (ModuleTarnUI::oversamplingItem + 1));
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return processor->getLatencySamples() == 0; }, 5000));
    EXPECT_FALSE (panel->chooseFromMenu (ModuleTarnUI::oversamplingItem + 3));
    EXPECT_FALSE (panel->chooseFromMenu (0)); // the menu dismissed
    EXPECT_EQ (processor->engine().oversampling(), 1);
}

TEST_F (Panel, UpdateNoticeFitsATwoDigitPatchNumber)
{
    const auto notice = ostrid::updateNotice ("1.1.10");
    ASSERT_TRUE (notice.has_value());
    plate().part<juce::HyperlinkButton> ("updateLink").setButtonText (*notice);
    const auto bounds = plate().part<juce::HyperlinkButton> ("updateLink").getBounds();
    // The link's own width for its text, in the font it draws with (text + 6 px).
    plate().part<juce::HyperlinkButton> ("updateLink").changeWidthToFitText();
    EXPECT_LE (plate().part<juce::HyperlinkButton> ("updateLink").getWidth(), bounds.getWidth()) << *notice;
    plate().part<juce::HyperlinkButton> ("updateLink").setBounds (bounds);

    // The label and the update check speak of the same running version.
    EXPECT_EQ (plate().part<juce::Label> ("versionLabel").getText(), juce::String (ostrid::runningVersion));
    EXPECT_FALSE (ostrid::updateNotice (plate().part<juce::Label> ("versionLabel").getText()).has_value());
}

TEST (Editor, MeterReadsOnlyWhatTheAudioThreadPublished)
{
    auto processor = testing_support::makePrepared (2, 48000.0, 256);
    auto loud = loudSine (4800);
    juce::MidiBuffer midi;
    processor->processBlock (loud, midi);
    // Same value as the compressor's own reading, so the needle moves as before.
    ASSERT_GT (processor->engine().compressorModel().getGainReduction(), 1.0);
    EXPECT_EQ (processor->engine().gainReductionReadout(), processor->engine().compressorModel().getGainReduction());

    // A host preparing from another thread while the editor is open: the meter
    // must never reach into channel records being replaced (ThreadSanitizer and
    // AddressSanitizer builds catch it if it does).
    ostrid::ProcessorPlate connection (*processor);
    ModuleTarnUI panel (&connection);
    std::atomic<bool> done { false };
    std::thread host ([&] {
        for (int i = 0; i < 300; ++i)
        {
            processor->setPlayConfigDetails (1 + i % 2, 1 + i % 2, 48000.0, 256);
            processor->prepareToPlay (i % 3 == 0 ? 96000.0 : 44100.0, 256);
        }
        done = true;
    });
    while (! done.load())
        panel.feedMeter();
    host.join();
    EXPECT_EQ (processor->engine().gainReductionReadout(), 0.0); // a fresh prepare rests the reading
}

TEST (Editor, ZoomFromThePlateMenuIsRememberedPerUserAndSharp)
{
    auto processor = testing_support::makePrepared (2);
    juce::MemoryBlock stateBefore;
    processor->getStateInformation (stateBefore);

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        auto* e = dynamic_cast<OstridAudioProcessorEditor*> (editor.get());
        ASSERT_NE (e, nullptr);
        EXPECT_EQ (e->getZoom(), 1.0f);
        EXPECT_EQ (editor->getWidth(), 300);
        EXPECT_EQ (editor->getHeight(), 525);
        EXPECT_TRUE (e->panel().getTransform().isIdentity()); // 100 % is exactly the unzoomed editor

        juce::StringArray items;
        juce::String ticked;
        const auto menu = e->panel().createZoomMenu (e->getZoom(), { 0, 0, 1920, 1200 });
        // The zoom's part of the menu (the oversampling follows it).
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next() && ! it.getItem().isSectionHeader;)
        {
            items.add (it.getItem().text);
            if (it.getItem().isTicked)
                ticked = it.getItem().text;
            EXPECT_TRUE (it.getItem().isEnabled) << it.getItem().text;
        }
        EXPECT_EQ (items.joinIntoString ("|"), "100 %|150 %|200 %");
        EXPECT_EQ (ticked, "100 %");

        // A zoom that would not fit the screen, host window and all, is offered greyed out.
        const struct
        {
            juce::Rectangle<int> workArea;
            const char* enabled;
        } screens[] = { { { 0, 0, 1920, 1050 }, "100 %|150 %" }, { { 0, 0, 1366, 740 }, "100 %" }, { { 0, 0, 2560, 1410 }, "100 %|150 %|200 %" } };
        for (const auto& screen : screens)
        {
            juce::StringArray enabled;
            const auto offered = e->panel().createZoomMenu (e->getZoom(), screen.workArea);
            for (juce::PopupMenu::MenuItemIterator it (offered); it.next() && ! it.getItem().isSectionHeader;)
                if (it.getItem().isEnabled)
                    enabled.add (it.getItem().text);
            EXPECT_EQ (enabled.joinIntoString ("|"), screen.enabled) << screen.workArea.toString();
        }

        e->panel().onZoomChosen (2.0f); // what picking "200 %" does
        EXPECT_EQ (editor->getWidth(), 600);
        EXPECT_EQ (editor->getHeight(), 1050);
        e->panel().timerCallback (ModuleTarnUI::refreshTimer);

        // At 200 % the plate shows the art's own pixels.
        const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        ASSERT_EQ (snapshot.getWidth(), 600);
        ASSERT_EQ (snapshot.getHeight(), 1050);
        EXPECT_LT (differenceFromArt (snapshot, 1.0), 0.01);
        // The controls are scaled with the plate: the Ceiling knob's red cap sits where it should.
        const auto cap = snapshot.getPixelAt ((38 + 38) * 2, (383 + 38) * 2);
        EXPECT_GT (cap.getRed(), cap.getGreen() + 80) << cap.toDisplayString (true);

        juce::FileOutputStream out (juce::File (OSTRID_TEST_OUTPUT_DIR).getChildFile ("editor-200.png"));
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (snapshot, out);
    }

    {
        // The next editor, in any project, opens at the remembered size.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        auto* e = dynamic_cast<OstridAudioProcessorEditor*> (editor.get());
        EXPECT_EQ (e->getZoom(), 2.0f);
        EXPECT_EQ (editor->getWidth(), 600);
        e->panel().onZoomChosen (1.5f);
        EXPECT_EQ (editor->getWidth(), 450);
        EXPECT_EQ (editor->getHeight(), 788);
        e->setZoom (3.0f); // not a menu level: ignored
        EXPECT_EQ (e->getZoom(), 1.5f);
    }
    EXPECT_EQ (ostrid::loadEditorZoom(), 1.5f);

    // A settings file with nonsense in it gives the plain 100 %.
    {
        juce::PropertiesFile file (ostrid::editorPreferencesOptions());
        file.setValue ("editorZoom", "huge");
        file.saveIfNeeded();
    }
    EXPECT_EQ (ostrid::loadEditorZoom(), 1.0f);

    // The zoom lives with the user, never in the project.
    juce::MemoryBlock stateAfter;
    processor->getStateInformation (stateAfter);
    EXPECT_EQ (stateAfter, stateBefore);
}

TEST (Editor, ZoomIsKeptWhereThePlatformKeepsAUsersSettings)
{
    const auto file = ostrid::editorPreferencesOptions().getDefaultFile();
#if JUCE_WINDOWS
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    EXPECT_EQ (file, appData.getChildFile ("KEMaudio").getChildFile ("OSTRID.settings"));

    // A choice saved by an earlier version, in its folder, still opens at that zoom
    // until a new one is saved where it now belongs.
    const auto earlier = appData.getChildFile (".config").getChildFile ("KEMaudio").getChildFile ("OSTRID.settings");
    file.deleteFile();
    ASSERT_TRUE (earlier.getParentDirectory().createDirectory());
    ASSERT_TRUE (earlier.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"editorZoom\" val=\"2.0\"/></PROPERTIES>\n"));
    EXPECT_EQ (ostrid::loadEditorZoom(), 2.0f);
    ostrid::saveEditorZoom (1.5f);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (ostrid::loadEditorZoom(), 1.5f);
    earlier.deleteFile();
#else
    EXPECT_EQ (file, juce::File ("~/.config/KEMaudio/OSTRID.settings")); // as every release kept it
#endif
}

TEST (PlateConnections, Lv2BridgeSendsKnobMovesAndTakesHostValuesWithoutEchoingThem)
{
    // The LV2 editor sees only the ports: this bridge is all that joins the
    // plate to the host.
    std::vector<std::pair<juce::uint32, float>> writes;
    std::vector<std::pair<juce::uint32, bool>> touches;
    ostrid::lv2::EditorPortBridge bridge ([&] (juce::uint32 port, float v) { writes.push_back ({ port, v }); }, [&] (juce::uint32 port, bool grabbed) { touches.push_back ({ port, grabbed }); });
    ModuleTarnUI panel (&bridge);
    panel.resized();
    const auto refresh = [&] { panel.timerCallback (ModuleTarnUI::refreshTimer); };

    const PlateView plate (panel);
    plate.knob ("In").setValue (0.0, juce::dontSendNotification);
    dragUpwards (plate.knob ("In"), 6);
    ASSERT_FALSE (writes.empty());
    for (const auto& w : writes)
        EXPECT_EQ (w.first, ostrid::lv2::parameterPort (ostrid::inParameter));
    EXPECT_EQ (writes.back().second, ostrid::readNormalised (bridge.settings(), ostrid::inParameter));
    EXPECT_EQ (touches, (std::vector<std::pair<juce::uint32, bool>> { { ostrid::lv2::parameterPort (ostrid::inParameter), true }, { ostrid::lv2::parameterPort (ostrid::inParameter), false } }));

    // Host automation moves the knob, and nothing goes back to the host.
    writes.clear();
    refresh();
    const double outKnobBefore = plate.knob ("Out").getValue();
    bridge.portEvent (ostrid::lv2::parameterPort (ostrid::outParameter), 0.25f);
    bridge.portEvent (ostrid::lv2::parameterPort (ostrid::modeParameter), 0.34f);
    bridge.portEvent (ostrid::lv2::parameterPort (ostrid::attackParameter), std::numeric_limits<float>::quiet_NaN()); // ignored
    refresh();
    EXPECT_EQ (ostrid::readNormalised (bridge.settings(), ostrid::outParameter), 0.25f);
    EXPECT_NE (plate.knob ("Out").getValue(), outKnobBefore);
    EXPECT_EQ (ostrid::modeOf (bridge.settings()), ostrid::Mode::limit);
    EXPECT_EQ (ostrid::readNormalised (bridge.settings(), ostrid::attackParameter), ostrid::parameterDefault (ostrid::attackParameter));
    EXPECT_TRUE (writes.empty());

    // A program's exact values stay exact when the host reports them back as floats.
    bridge.portEvent (ostrid::lv2::parameterPort (ostrid::levelParameter), ostrid::parameterDefault (ostrid::levelParameter));
    EXPECT_EQ ((double) bridge.settings().Level, 13.790836922);

    // The needle reads the processing instance's meter port, not the applied
    // gain reduction that hosts show as a number, and rests in OFF.
    bridge.portEvent (ostrid::lv2::meterPort, 6.0f);
    EXPECT_EQ (bridge.meterReading(), 6.0);
    bridge.portEvent (ostrid::lv2::gainReductionPort, 9.0f);
    EXPECT_EQ (bridge.meterReading(), 6.0);
    bridge.portEvent (ostrid::lv2::parameterPort (ostrid::modeParameter), ostrid::modeButtonValue (ostrid::Mode::off));
    EXPECT_EQ (bridge.meterReading(), 0.0);
    bridge.portEvent (ostrid::lv2::latencyPort, 128.0f); // no factor's delay
    EXPECT_EQ (bridge.oversampling(), 1);
    EXPECT_TRUE (writes.empty());

    // The LV2 plug-in is a stereo pair: the link control shows.
    EXPECT_TRUE (plate.knob ("StereoLink").isVisible());

    // A UI that cannot write messages (no URIDs from its host) offers no oversampling.
    const auto menu = panel.createZoomMenu (1.0f, { 0, 0, 1920, 1200 });
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        EXPECT_FALSE (it.getItem().text.contains ("Oversampling"));
}

TEST (PlateConnections, Lv2BridgeSendsTheMenusFactorAndTicksTheOneTheInstanceReports)
{
    std::vector<int> sent;
    std::vector<std::pair<juce::uint32, float>> writes;
    ostrid::lv2::EditorPortBridge bridge ([&] (juce::uint32 port, float v) { writes.push_back ({ port, v }); }, {}, [&] (int factor) { sent.push_back (factor); });
    ModuleTarnUI panel (&bridge);
    panel.resized();
    const auto items = [&] {
        juce::StringArray all;
        const auto menu = panel.createZoomMenu (1.0f, { 0, 0, 1920, 1200 });
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            all.add (it.getItem().text + (it.getItem().isTicked ? "*" : ""));
        return all.joinIntoString ("|");
    };
    EXPECT_EQ (items(), "100 %*|150 %|200 %|Oversampling|off*|2x|4x|8x");

    EXPECT_TRUE (panel.chooseFromMenu (ModuleTarnUI::oversamplingItem + 4));
    EXPECT_EQ (sent, std::vector<int> { 4 });
    EXPECT_EQ (items(), "100 %*|150 %|200 %|Oversampling|off|2x|4x*|8x");
    EXPECT_TRUE (writes.empty()) << "not a host parameter";

    // The instance's latency port tells what it runs: a restored session's
    // factor, or another UI's choice.
    for (const auto& [latency, factor] : { std::pair { 81.0f, 8 }, { 67.0f, 2 }, { 0.0f, 1 }, { 78.0f, 4 } })
    {
        bridge.portEvent (ostrid::lv2::latencyPort, latency);
        EXPECT_EQ (bridge.oversampling(), factor) << latency;
    }
    EXPECT_EQ (sent, std::vector<int> { 4 }) << "a factor the host reported went back to it";
}

TEST (PlateConnections, EditorChangesQueueForAHostInOrderWithTheirGestures)
{
    // What the CLAP plug-in hands its host with the next block or flush; the
    // engine has each value at once.
    ostrid::Engine engine;
    ostrid::ParameterEventQueue queue;
    ostrid::QueuedEnginePlate connection (engine, queue);
    int queued = 0;
    queue.onQueued = [&] { ++queued; };
    ModuleTarnUI panel (&connection);
    panel.resized();

    auto& ceiling = PlateView (panel).knob ("Ceiling");
    ceiling.setValue (0.0, juce::dontSendNotification);
    dragUpwards (ceiling, 4);
    std::vector<ostrid::ParameterEventQueue::Event> events;
    queue.drain ([&] (const auto& e) { events.push_back (e); });
    ASSERT_GE (events.size(), 3u);
    EXPECT_EQ ((int) events.size(), queued);
    EXPECT_EQ (events.front().kind, ostrid::ParameterEventQueue::Event::gestureBegin);
    EXPECT_EQ (events.back().kind, ostrid::ParameterEventQueue::Event::gestureEnd);
    for (size_t i = 1; i + 1 < events.size(); ++i)
        EXPECT_EQ (events[i].kind, ostrid::ParameterEventQueue::Event::value);
    for (const auto& e : events)
        EXPECT_EQ (e.index, (int) ostrid::ceilingParameter);
    EXPECT_EQ (events[events.size() - 2].normalised, engine.parameter (ostrid::ceilingParameter));

    // Drained means gone.
    queue.drain ([&] (const auto&) { ADD_FAILURE() << "drained twice"; });
}
