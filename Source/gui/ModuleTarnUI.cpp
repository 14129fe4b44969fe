#include "ModuleTarnUI.h"

#include "PanelLayout.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace ostrid
{
// Takes the smaller of v and the higher of two lines, which gives three joined segments: 0.2v up
// to 0.5, 2v - 0.9 up to 0.9, then v itself. A knob at 0.7 gives a = 0.5 and b = 0.14, so the
// parameter is 0.5; at 0.95 a is 1.0 and v wins, giving 0.95.
float levelKnobToParameter (double v) noexcept
{
    const double a = v * 2.0 - 0.9;
    const double b = v * 0.2;
    const double t = a > b ? a : b;
    return (float) (v > t ? t : v);
}

// Each segment of levelKnobToParameter is solved for v here, with minimum and maximum swapped, so
// the two functions have to change together. A parameter of 0.5 gives u = 0.7 and b = 2.5, so the
// knob stands at 0.7; 0.05 gives b = 0.25 on the lowest segment.
double parameterToLevelKnob (double p) noexcept
{
    const double u = (p + 0.9) * 0.5;
    const double b = p * 5.0;
    const double t = b > u ? u : b;
    return t > p ? t : p;
}
} // namespace ostrid

namespace ostrid
{
/** One child of the plate. The make, find and drop functions reach the
    panel's member of that name; the rest says what the child is and does. */
struct PlateRow
{
    enum class Kind
    {
        label,
        picture,
        rotary,
        button,
        other // set up by the panel itself
    };

    const char* name = "";
    layout::Box box {};
    juce::Component& (*make) (ModuleTarnUI&) = nullptr;
    juce::Component* (*find) (const ModuleTarnUI&) = nullptr;
    void (*drop) (ModuleTarnUI&) = nullptr;

    Kind kind = Kind::other;
    int parameter = -1;      // what a rotary control or a button moves
    int mode = -1;           // a mode button: the mode it selects; else a button toggles its parameter
    double interval = 0.0;   // a stepped rotary control's step
    bool levelTaper = false; // In and Out turn through the level taper
    bool returns = false;    // a double click restores the parameter's default
    bool stereoOnly = false; // hidden while the processor is mono
    const char* text = "";   // a label's first text, or a picture's art
    juce::Justification justification = juce::Justification::centred;
    juce::Colour colour {};
    std::optional<juce::String> (*readout) (const ParameterSet&) = nullptr; // a label's text, kept when nothing
    double (*position) (const ParameterSet&) = nullptr;                     // a rotary control's own reading

    PlateRow& label (const char* first, juce::Justification j, juce::Colour c)
    {
        kind = Kind::label;
        text = first;
        justification = j;
        colour = c;
        return *this;
    }
    PlateRow& picture (const char* art)
    {
        kind = Kind::picture;
        text = art;
        return *this;
    }
    PlateRow& rotary (int p, double step = 0.0)
    {
        kind = Kind::rotary;
        parameter = p;
        interval = step;
        return *this;
    }
    PlateRow& button (int p, int selects = -1)
    {
        kind = Kind::button;
        parameter = p;
        mode = selects;
        return *this;
    }
    PlateRow& shows (std::optional<juce::String> (*f) (const ParameterSet&))
    {
        readout = f;
        return *this;
    }
    PlateRow& throughLevelTaper()
    {
        levelTaper = true;
        return *this;
    }
    PlateRow& returnsOnDoubleClick()
    {
        returns = true;
        return *this;
    }
    PlateRow& onlyInStereo()
    {
        stereoOnly = true;
        return *this;
    }
    PlateRow& reads (double (*f) (const ParameterSet&))
    {
        position = f;
        return *this;
    }
};
} // namespace ostrid

namespace
{
const juce::Colour readoutGrey (0xff636363);

template <auto member>
ostrid::PlateRow childRow (const char* name, ostrid::layout::Box box)
{
    ostrid::PlateRow row;
    row.name = name;
    row.box = box;
    row.make = [] (ModuleTarnUI& p) -> juce::Component& {
        using Child = typename std::remove_reference_t<decltype (p.*member)>::element_type;
        if constexpr (std::is_base_of_v<juce::HyperlinkButton, Child>)
            p.*member = std::make_unique<Child> ("New version available", UpdateNotice::downloadPageOf (OSTRID_SITE));
        else
            p.*member = std::make_unique<Child>();
        return *(p.*member);
    };
    row.find = [] (const ModuleTarnUI& p) -> juce::Component* { return (p.*member).get(); };
    row.drop = [] (ModuleTarnUI& p) { (p.*member).reset(); };
    return row;
}

// The member, its name and its layout box are spelt the same.
#define OSTRID_PLATE_CHILD(member) childRow<&ModuleTarnUI::member> (#member, ostrid::layout::member)

void setUpLabel (juce::Label& label, const ostrid::PlateRow& row)
{
    label.setText (row.text, juce::dontSendNotification);
    label.setFont (juce::Font (10.1f, juce::Font::plain));
    label.setJustificationType (row.justification);
    label.setColour (juce::Label::textColourId, row.colour);
    label.setEditable (false, false, false);
}

// The range of 0 to 1 matches the normalised values that sendParameter passes on. An interval of 0
// leaves the slider continuous.
void setUpRotary (juce::Slider& slider, double interval, juce::Slider::Listener* listener)
{
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    slider.setRange (0.0, 1.0, interval);
    slider.addListener (listener);
}

void setUpPicture (juce::ImageButton& button, const juce::Image& image)
{
    button.setImages (false, true, true,
                      image, 1.0f, juce::Colours::transparentBlack,
                      {}, 1.0f, juce::Colours::transparentBlack,
                      {}, 1.0f, juce::Colours::transparentBlack);
}

std::optional<juce::String> releaseText (const ParameterSet& s)
{
    return juce::String (ostrid::releaseInfo (ostrid::releaseOf (s)).label);
}

std::optional<juce::String> ratioText (const ParameterSet& s)
{
    const auto mode = (int) ostrid::modeOf (s);
    if (! juce::isPositiveAndBelow (mode, (int) ostrid::modeTable.size()))
        return std::nullopt;
    return juce::String (ostrid::modeTable[(size_t) mode].ratio);
}

std::optional<juce::String> levelText (const ParameterSet& s)
{
    return ostrid::calibrationText (s.Level);
}

// A stray Analog value shows as off, the trim at its stop.
std::optional<juce::String> humText (const ParameterSet& s)
{
    const auto* analog = ostrid::analogInfo (ostrid::analogOf (s));
    return juce::String (analog != nullptr ? analog->label : ostrid::analogTable[0].label);
}

double analogTrimReading (const ParameterSet& s)
{
    return ostrid::analogInfo (ostrid::analogOf (s)) != nullptr ? ostrid::analogTrimPosition (s.Analog) : 0.0;
}
} // namespace

const std::vector<ostrid::PlateRow>& ModuleTarnUI::rows()
{
    using namespace ostrid;
    using J = juce::Justification;
    const auto white = juce::Colours::white;
    const auto mode = [] (Mode m) { return (int) m; };

    // clang-format off
    static const std::vector<PlateRow> table {
        OSTRID_PLATE_CHILD (releaseLabel)      .label (releaseInfo (Release::fast).label, J::centred, readoutGrey).shows (releaseText),
        OSTRID_PLATE_CHILD (versionLabel)      .label ("v 1.0", J::centredLeft, readoutGrey),
        OSTRID_PLATE_CHILD (updateLink),
        OSTRID_PLATE_CHILD (meterFace)         .picture ("meterFaceImage"),
        OSTRID_PLATE_CHILD (inKnob)            .rotary (inParameter).throughLevelTaper().returnsOnDoubleClick(),
        OSTRID_PLATE_CHILD (outKnob)           .rotary (outParameter).throughLevelTaper().returnsOnDoubleClick(),
        OSTRID_PLATE_CHILD (ceilingKnob)       .rotary (ceilingParameter, ceilingKnobInterval).returnsOnDoubleClick(),
        OSTRID_PLATE_CHILD (modeCButton)       .button (modeParameter, mode (Mode::compress)),
        OSTRID_PLATE_CHILD (rel1Button)        .button (rel1Parameter),
        OSTRID_PLATE_CHILD (modeLButton)       .button (modeParameter, mode (Mode::limit)),
        OSTRID_PLATE_CHILD (modeOffButton)     .button (modeParameter, mode (Mode::off)),
        OSTRID_PLATE_CHILD (rel2Button)        .button (rel2Parameter),
        OSTRID_PLATE_CHILD (dsButton)          .button (dsParameter),
        OSTRID_PLATE_CHILD (grMeter),
        OSTRID_PLATE_CHILD (attackKnob)        .rotary (attackParameter).returnsOnDoubleClick(),
        OSTRID_PLATE_CHILD (stereoLinkLegend)  .picture ("stereoLinkLegendImage").onlyInStereo(),
        OSTRID_PLATE_CHILD (stereoLinkKnob)    .rotary (stereoLinkParameter).returnsOnDoubleClick().onlyInStereo(),
        OSTRID_PLATE_CHILD (levelTrim)         .rotary (levelParameter).returnsOnDoubleClick(),
        OSTRID_PLATE_CHILD (levelLabel)        .label ("xx dBu", J::centred, readoutGrey).shows (levelText),
        OSTRID_PLATE_CHILD (analogTrim)        .rotary (analogParameter, analogTrimInterval).reads (analogTrimReading),
        OSTRID_PLATE_CHILD (humLabel)          .label ("off", J::centred, readoutGrey).shows (humText),
        OSTRID_PLATE_CHILD (calibrationCaption).label ("Calibration", J::centred, white),
        OSTRID_PLATE_CHILD (analogCaption)     .label ("Analog", J::centred, white),
        OSTRID_PLATE_CHILD (ratioLabel)        .label (modeTable[0].ratio, J::centred, readoutGrey).shows (ratioText),
        OSTRID_PLATE_CHILD (mixKnob)           .rotary (mixParameter),
    };
    // clang-format on
    return table;
}

#undef OSTRID_PLATE_CHILD

const ostrid::PlateRow* ModuleTarnUI::rowOf (const juce::Component* child) const
{
    for (const auto& row : rows())
        if (row.find (*this) == child)
            return &row;
    return nullptr;
}

juce::Component* ModuleTarnUI::part (juce::StringRef name) const
{
    for (const auto& row : rows())
        if (name == juce::StringRef (row.name))
            return row.find (*this);
    return nullptr;
}

juce::Component* ModuleTarnUI::controlFor (int parameter, ostrid::Mode mode) const
{
    for (const auto& row : rows())
        if ((row.kind == ostrid::PlateRow::Kind::rotary || row.kind == ostrid::PlateRow::Kind::button)
            && row.parameter == parameter && (row.mode < 0 || row.mode == (int) mode))
            return row.find (*this);
    return nullptr;
}

ModuleTarnUI::ModuleTarnUI (ostrid::PlateConnection* p)
{
    using Kind = ostrid::PlateRow::Kind;

    // Children in row order, which is also their stacking order.
    for (const auto& row : rows())
    {
        auto& child = row.make (*this);
        addAndMakeVisible (child);
        child.setComponentID (row.name);
        switch (row.kind)
        {
            case Kind::label: setUpLabel (static_cast<juce::Label&> (child), row); break;
            case Kind::picture: setUpPicture (static_cast<juce::ImageButton&> (child), ostrid::artImage (row.text)); break;
            case Kind::rotary: setUpRotary (static_cast<juce::Slider&> (child), row.interval, this); break;
            case Kind::button:
            case Kind::other: break;
        }
    }

    notice = std::make_unique<UpdateNotice> (*updateLink);
    updateLink->setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xccffffff));
    updateLink->setFont (updateNoticeFont(), false, juce::Justification::centred);

    leftPanelImage = ostrid::artImage ("leftPanelImage");
    rightPanelImage = ostrid::artImage ("rightPanelImage");

    processor = p;

    // A double click returns a control to the processor's initial setting.
    for (const auto& row : rows())
        if (row.returns)
            static_cast<juce::Slider*> (row.find (*this))->setDoubleClickReturnValue (true, positionFor (row, ostrid::parameterDefault (row.parameter)));

    versionLabel->setText (ostrid::versionString, juce::dontSendNotification);

    meterFace->setOpaque (true);
    updateLink->setVisible (false);

    startTimer (updateCheckTimer, 1000);

    setSize (ostrid::layout::plateWidth, ostrid::layout::plateHeight);

    for (const auto& row : rows())
        if (row.kind == Kind::button)
            static_cast<juce::Button*> (row.find (*this))->addListener (this);

    // Right clicks anywhere on the plate reach the zoom menu, pictures and labels included.
    addMouseListener (&zoomMenuOpener, true);
}

juce::Font ModuleTarnUI::updateNoticeFont()
{
    return juce::Font (12.0f, juce::Font::underlined);
}

// Both dimensions must fit with the allowance added. At 1.5 the plate is 450 by 788, so the work
// area needs at least 550 by 888; at 2.0 it needs 700 by 1150. An empty work area therefore leaves
// only 100 %.
bool ModuleTarnUI::zoomFits (float zoom, juce::Rectangle<int> workArea)
{
    return zoom == 1.0f // the plate's own size is always offered
        || (juce::roundToInt (ostrid::layout::plateWidth * zoom) + hostWindowAllowance <= workArea.getWidth()
            && juce::roundToInt (ostrid::layout::plateHeight * zoom) + hostWindowAllowance <= workArea.getHeight());
}

juce::PopupMenu ModuleTarnUI::createZoomMenu (float currentZoom, juce::Rectangle<int> workArea)
{
    juce::PopupMenu menu;
    for (size_t i = 0; i < zoomLevels.size(); ++i)
        menu.addItem ((int) i + 1, juce::String (juce::roundToInt (zoomLevels[i] * 100.0f)) + " %",
                      zoomFits (zoomLevels[i], workArea), zoomLevels[i] == currentZoom);

    if (processor != nullptr && processor->offersOversampling())
    {
        menu.addSectionHeader ("Oversampling");
        for (const int factor : ostrid::Oversampler::offeredFactors)
            menu.addItem (oversamplingItem + factor, factor == 1 ? juce::String ("off") : juce::String (factor) + "x",
                          true, processor->oversampling() == factor);
    }
    return menu;
}

bool ModuleTarnUI::chooseFromMenu (int item)
{
    if (item > 0 && item <= (int) zoomLevels.size())
    {
        if (onZoomChosen != nullptr)
            onZoomChosen (zoomLevels[(size_t) item - 1]);
        return true;
    }
    const int factor = item - oversamplingItem;
    if (processor != nullptr && ostrid::Oversampler::offers (factor))
    {
        processor->setOversampling (factor);
        return true;
    }
    return false;
}

void ModuleTarnUI::openZoomMenuFor (const juce::MouseEvent& e)
{
    // The right button means the menu wherever it lands: the controls answer
    // only the left one.
    if (! e.mods.isPopupMenu() || onZoomChosen == nullptr)
        return;

    // At the pointer as the X server reports it: inside a host's window, the
    // position JUCE works out for a component can be far from where it shows.
    const auto pointer = juce::Desktop::getMousePosition();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (pointer);
    const auto workArea = display != nullptr ? display->userArea : juce::Rectangle<int>();

    const auto current = getTransform().mat00; // the editor only ever scales the plate evenly
    createZoomMenu (current, workArea)
        .showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ pointer.x, pointer.y, 1, 1 }),
                        [safe = juce::Component::SafePointer<ModuleTarnUI> (this)] (int result) {
                            if (safe != nullptr)
                                safe->chooseFromMenu (result);
                        });
}

ModuleTarnUI::~ModuleTarnUI()
{
    // No tick may reach a half-destroyed panel.
    for (int id : { refreshTimer, meterTimer, fadeInTimer, fadeOutTimer, updateCheckTimer })
        stopTimer (id);
    notice.reset(); // cancels a request still on its way
    removeMouseListener (&zoomMenuOpener);

    // A host must not be left inside a gesture by an editor closed mid-drag.
    for (int i = 0; i < ostrid::numParameters; ++i)
        while (openGestures[(size_t) i] > 0)
            endGesture (i);

    for (const auto& row : rows())
        row.drop (*this);
}

// Settings are polled every 80 ms and the meter every 40 ms, but only while the panel's own
// visible flag is set. A running fade is left alone, because it stops its own timer at the end.
void ModuleTarnUI::visibilityChanged()
{
    if (isVisible())
    {
        startTimer (refreshTimer, 80);
        startTimer (meterTimer, 40);
    }
    else
    {
        stopTimer (refreshTimer);
        stopTimer (meterTimer);
    }
}

void ModuleTarnUI::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
    // The faces are drawn at twice the resolution, so they stay sharp on scaled displays.
    using namespace ostrid::layout;
    g.drawImage (leftPanelImage, 0, 0, faceWidth, plateHeight, 0, 0, leftPanelImage.getWidth(), leftPanelImage.getHeight());
    g.drawImage (rightPanelImage, faceWidth, 0, plateWidth - faceWidth, plateHeight, 0, 0, rightPanelImage.getWidth(), rightPanelImage.getHeight());
}

void ModuleTarnUI::resized()
{
    for (const auto& row : rows())
        row.find (*this)->setBounds (row.box.x, row.box.y, row.box.w, row.box.h);
}

void ModuleTarnUI::timerCallback (int timerID)
{
    switch (timerID)
    {
        case refreshTimer: refreshFromProcessor(); break;
        case meterTimer: feedMeter(); break;
        case fadeInTimer: fadeStep (true); break;
        case fadeOutTimer: fadeStep (false); break;
        case updateCheckTimer: runUpdateCheck(); break;
        default: break;
    }

#if JUCE_WINDOWS
    // JUCE holds a Windows window's repaints until the display's next vertical
    // blank; where none arrives (no DXGI output: a Remote Desktop session,
    // Wine) the plate would never repaint after it first opened. The meter's
    // tick hands them on, as a vertical blank would.
    if (timerID == meterTimer)
        if (auto* peer = getPeer())
            peer->performAnyPendingRepaintsNow();
#endif
}

void ModuleTarnUI::runUpdateCheck()
{
    stopTimer (updateCheckTimer);
    notice->run();
}

// Moves the alpha by 0.2 per tick, so a full fade takes about five ticks of 10 ms. On reaching or
// passing the end, the value is clamped and the fade's own timer stopped.
void ModuleTarnUI::fadeStep (bool in)
{
    float a = meterFace->getAlpha() + (in ? 0.2f : -0.2f);
    if (in && ! (a < 1.0f))
    {
        a = 1.0f;
        stopTimer (fadeInTimer);
    }
    else if (! in && ! (a > 0.0f))
    {
        a = 0.0f;
        stopTimer (fadeOutTimer);
    }
    meterFace->setAlpha (a);
}

void ModuleTarnUI::refreshFromProcessor()
{
    if (processor == nullptr)
        return;

    const ParameterSet s = processor->settings();
    const auto quiet = juce::dontSendNotification;
    const bool stereo = ! s.mono;
    using Kind = ostrid::PlateRow::Kind;

    // Each control where its parameter puts it; a hidden stereo link keeps its last value.
    for (const auto& row : rows())
    {
        auto* child = row.find (*this);
        if (row.stereoOnly)
            child->setVisible (stereo);
        if (row.readout != nullptr)
            if (const auto text = row.readout (s))
                static_cast<juce::Label*> (child)->setText (*text, quiet);
        if (row.kind == Kind::rotary && (stereo || ! row.stereoOnly))
            static_cast<juce::Slider*> (child)->setValue (row.position != nullptr ? row.position (s) : positionFor (row, ostrid::readNormalised (s, row.parameter)), quiet);
        if (row.kind == Kind::button)
            static_cast<juce::Button*> (child)->setToggleState (row.mode >= 0 ? (int) ostrid::modeOf (s) == row.mode : ostrid::readNormalised (s, row.parameter) > 0.5f, quiet);
    }

    // The lit meter face fades out in the full bypass and back in otherwise.
    fadeMeterFace (ostrid::modeOf (s) != ostrid::Mode::bypass);
}

void ModuleTarnUI::fadeMeterFace (bool lit)
{
    const int towards = lit ? fadeInTimer : fadeOutTimer, away = lit ? fadeOutTimer : fadeInTimer;
    if (isTimerRunning (away))
        stopTimer (away);
    const bool there = lit ? ! (meterFace->getAlpha() < 1.0f) : ! (meterFace->getAlpha() > 0.0f);
    if (! there && ! isTimerRunning (towards))
        startTimer (towards, 10);
}

void ModuleTarnUI::feedMeter()
{
    if (processor == nullptr)
        return;
    grMeter->setValue ((float) processor->meterReading());
}

double ModuleTarnUI::positionFor (const ostrid::PlateRow& row, float normalised) noexcept
{
    return row.levelTaper ? ostrid::parameterToLevelKnob (normalised) : (double) normalised;
}

// Without a processor, or with an index out of range, the change is dropped silently. The value is
// passed on as it is, not clamped.
void ModuleTarnUI::sendParameter (int index, float value)
{
    if (processor != nullptr && juce::isPositiveAndBelow (index, ostrid::numParameters))
        processor->setParameter (index, value);
}

// Only the step from 0 to 1 reaches the processor. With a nested pair the count runs 1, 2, 1, 0,
// and the host sees one begin and one end. The increment stands last in the condition, so a
// rejected call leaves the count untouched.
void ModuleTarnUI::beginGesture (int index)
{
    if (processor != nullptr && juce::isPositiveAndBelow (index, ostrid::numParameters) && openGestures[(size_t) index]++ == 0)
        processor->beginGesture (index);
}

void ModuleTarnUI::endGesture (int index)
{
    if (processor == nullptr || ! juce::isPositiveAndBelow (index, ostrid::numParameters))
        return;
    auto& open = openGestures[(size_t) index];
    // An end without a matching begin is ignored; a negative count would swallow the next begin.
    if (open > 0 && --open == 0)
        processor->endGesture (index);
}

void ModuleTarnUI::sliderValueChanged (juce::Slider* slider)
{
    if (const auto* row = rowOf (slider); row != nullptr && row->kind == ostrid::PlateRow::Kind::rotary)
        sendParameter (row->parameter, row->levelTaper ? ostrid::levelKnobToParameter (slider->getValue()) : (float) slider->getValue());
}

void ModuleTarnUI::sliderDragStarted (juce::Slider* slider)
{
    if (const auto* row = rowOf (slider); row != nullptr && row->kind == ostrid::PlateRow::Kind::rotary)
        beginGesture (row->parameter);
}

void ModuleTarnUI::sliderDragEnded (juce::Slider* slider)
{
    if (const auto* row = rowOf (slider); row != nullptr && row->kind == ostrid::PlateRow::Kind::rotary)
        endGesture (row->parameter);
}

void ModuleTarnUI::buttonClicked (juce::Button* button)
{
    const auto* row = rowOf (button);
    if (processor == nullptr || row == nullptr || row->kind != ostrid::PlateRow::Kind::button)
        return;

    // A click is a whole gesture: begin, the one value, end. A lit mode button
    // sends nothing; a switch sends the opposite of what the processor holds.
    float value;
    if (row->mode >= 0)
    {
        if (button->getToggleState())
            return;
        value = ostrid::modeButtonValue ((ostrid::Mode) row->mode);
    }
    else
    {
        value = (float) (1.0 - (double) ostrid::readNormalised (processor->settings(), row->parameter));
    }
    beginGesture (row->parameter);
    sendParameter (row->parameter, value);
    endGesture (row->parameter);
}
