#include "ModuleTarnUI.h"

#include "PanelLayout.h"

#include <cmath>

namespace ostrid
{
float levelKnobToParameter (double v) noexcept
{
    const double a = v * 2.0 - 0.9;
    const double b = v * 0.2;
    const double t = a > b ? a : b;
    return (float) (v > t ? t : v);
}

double parameterToLevelKnob (double p) noexcept
{
    const double u = (p + 0.9) * 0.5;
    const double b = p * 5.0;
    const double t = b > u ? u : b;
    return t > p ? t : p;
}
} // namespace ostrid

namespace
{
const juce::Colour readoutGrey (0xff636363);

void setUpLabel (juce::Label& label, const juce::String& text, juce::Justification justification, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (10.1f, juce::Font::plain));
    label.setJustificationType (justification);
    label.setColour (juce::Label::textColourId, colour);
    label.setEditable (false, false, false);
}

void setUpRotary (juce::Slider& slider, double interval, juce::Slider::Listener* listener)
{
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    slider.setRange (0.0, 1.0, interval);
    slider.addListener (listener);
}

template <typename T, typename... Args>
std::unique_ptr<T> addChild (juce::Component& parent, Args&&... args)
{
    auto child = std::make_unique<T> (std::forward<Args> (args)...);
    parent.addAndMakeVisible (*child);
    return child;
}

void setUpPicture (juce::ImageButton& button, const juce::Image& image)
{
    button.setImages (false, true, true,
                      image, 1.0f, juce::Colours::transparentBlack,
                      {}, 1.0f, juce::Colours::transparentBlack,
                      {}, 1.0f, juce::Colours::transparentBlack);
}
} // namespace

ModuleTarnUI::ModuleTarnUI (ostrid::PlateConnection* p)
{
    using J = juce::Justification;

    // Children in declaration order, which is also their stacking order.
    releaseLabel = addChild<juce::Label> (*this);
    setUpLabel (*releaseLabel, ostrid::releaseInfo (ostrid::Release::fast).label, J::centred, readoutGrey);
    versionLabel = addChild<juce::Label> (*this);
    setUpLabel (*versionLabel, "v 1.0", J::centredLeft, readoutGrey);
    updateLink = addChild<LeftButtonOnly<juce::HyperlinkButton>> (*this, "New version available", juce::URL (updateSite + "/downloads.php"));
    updateLink->setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xccffffff));
    updateLink->setFont (updateNoticeFont(), false, juce::Justification::centred);
    meterFace = addChild<juce::ImageButton> (*this);
    setUpPicture (*meterFace, ostrid::artImage ("meterFaceImage"));
    inKnob = addChild<SmallFerroKnob> (*this);
    setUpRotary (*inKnob, 0.0, this);
    outKnob = addChild<SmallFerroKnob> (*this);
    setUpRotary (*outKnob, 0.0, this);
    ceilingKnob = addChild<BigFerroKnob> (*this);
    setUpRotary (*ceilingKnob, ostrid::ceilingKnobInterval, this);
    modeCButton = addChild<BlackPushButton> (*this);
    rel1Button = addChild<WhitePushButton> (*this);
    modeLButton = addChild<BlackPushButton> (*this);
    modeOffButton = addChild<BlackPushButton> (*this);
    rel2Button = addChild<WhitePushButton> (*this);
    dsButton = addChild<WhitePushButton> (*this);
    grMeter = addChild<FerroSmallVu> (*this);
    attackKnob = addChild<SmallFerroKnob> (*this);
    setUpRotary (*attackKnob, 0.0, this);
    stereoLinkLegend = addChild<juce::ImageButton> (*this);
    setUpPicture (*stereoLinkLegend, ostrid::artImage ("stereoLinkLegendImage"));
    stereoLinkKnob = addChild<SmallFerroKnob> (*this);
    setUpRotary (*stereoLinkKnob, 0.0, this);
    levelTrim = addChild<TrimPot> (*this);
    setUpRotary (*levelTrim, 0.0, this);
    levelLabel = addChild<juce::Label> (*this);
    setUpLabel (*levelLabel, "xx dBu", J::centred, readoutGrey);
    analogTrim = addChild<TrimPot> (*this);
    setUpRotary (*analogTrim, ostrid::analogTrimInterval, this);
    humLabel = addChild<juce::Label> (*this);
    setUpLabel (*humLabel, "off", J::centred, readoutGrey);
    calibrationCaption = addChild<juce::Label> (*this);
    setUpLabel (*calibrationCaption, "Calibration", J::centred, juce::Colours::white);
    analogCaption = addChild<juce::Label> (*this);
    setUpLabel (*analogCaption, "Analog", J::centred, juce::Colours::white);
    ratioLabel = addChild<juce::Label> (*this);
    setUpLabel (*ratioLabel, ostrid::modeTable[0].ratio, J::centred, readoutGrey);
    mixKnob = addChild<SmallFerroKnob> (*this);
    setUpRotary (*mixKnob, 0.0, this);

    leftPanelImage = ostrid::artImage ("leftPanelImage");
    rightPanelImage = ostrid::artImage ("rightPanelImage");

    processor = p;

    versionLabel->setText (ostrid::versionString, juce::dontSendNotification);

    meterFace->setOpaque (true);
    updateLink->setVisible (false);

    startTimer (updateCheckTimer, 1000);

    setSize (ostrid::layout::plateWidth, ostrid::layout::plateHeight);

    bindControls();

    // Right clicks anywhere on the plate reach the zoom menu, pictures and labels included.
    addMouseListener (&zoomMenuOpener, true);
}

void ModuleTarnUI::bindControls()
{
    for (juce::Button* b : { (juce::Button*) modeCButton.get(), (juce::Button*) modeLButton.get(), (juce::Button*) modeOffButton.get(),
                             (juce::Button*) rel1Button.get(), (juce::Button*) rel2Button.get(), (juce::Button*) dsButton.get() })
        b->addListener (this);

    using namespace ostrid;
    rotaryBindings = { { { inKnob.get(), inParameter, true },
                         { outKnob.get(), outParameter, true },
                         { ceilingKnob.get(), ceilingParameter, false },
                         { attackKnob.get(), attackParameter, false },
                         { stereoLinkKnob.get(), stereoLinkParameter, false },
                         { levelTrim.get(), levelParameter, false },
                         { analogTrim.get(), analogParameter, false },
                         { mixKnob.get(), mixParameter, false } } };

    // A double click returns a control to the processor's initial setting.
    for (const auto& b : rotaryBindings)
        if (b.control != analogTrim.get() && b.control != mixKnob.get())
            b.control->setDoubleClickReturnValue (true, positionFor (b, parameterDefault (b.parameter)));
}

juce::Font ModuleTarnUI::updateNoticeFont()
{
    return juce::Font (12.0f, juce::Font::underlined);
}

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
    return menu;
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
                            if (safe != nullptr && result > 0 && safe->onZoomChosen != nullptr)
                                safe->onZoomChosen (zoomLevels[(size_t) result - 1]);
                        });
}

ModuleTarnUI::~ModuleTarnUI()
{
    // No tick may reach a half-destroyed panel.
    for (int id : { refreshTimer, meterTimer, fadeInTimer, fadeOutTimer, updateCheckTimer })
        stopTimer (id);
    updateCheck.reset(); // cancels a request still on its way
    removeMouseListener (&zoomMenuOpener);

    // A host must not be left inside a gesture by an editor closed mid-drag.
    for (int i = 0; i < ostrid::numParameters; ++i)
        while (openGestures[(size_t) i] > 0)
            endGesture (i);

    releaseLabel.reset();
    versionLabel.reset();
    updateLink.reset();
    meterFace.reset();
    inKnob.reset();
    outKnob.reset();
    ceilingKnob.reset();
    modeCButton.reset();
    rel1Button.reset();
    modeLButton.reset();
    modeOffButton.reset();
    rel2Button.reset();
    dsButton.reset();
    grMeter.reset();
    attackKnob.reset();
    stereoLinkLegend.reset();
    stereoLinkKnob.reset();
    levelTrim.reset();
    levelLabel.reset();
    analogTrim.reset();
    humLabel.reset();
    calibrationCaption.reset();
    analogCaption.reset();
    ratioLabel.reset();
    mixKnob.reset();
}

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
    const auto place = [] (juce::Component& c, ostrid::layout::Box b) { c.setBounds (b.x, b.y, b.w, b.h); };
    place (*releaseLabel, ostrid::layout::releaseLabel);
    place (*versionLabel, ostrid::layout::versionLabel);
    place (*updateLink, ostrid::layout::updateLink);
    place (*meterFace, ostrid::layout::meterFace);
    place (*inKnob, ostrid::layout::inKnob);
    place (*outKnob, ostrid::layout::outKnob);
    place (*ceilingKnob, ostrid::layout::ceilingKnob);
    place (*modeCButton, ostrid::layout::modeCButton);
    place (*rel1Button, ostrid::layout::rel1Button);
    place (*modeLButton, ostrid::layout::modeLButton);
    place (*modeOffButton, ostrid::layout::modeOffButton);
    place (*rel2Button, ostrid::layout::rel2Button);
    place (*dsButton, ostrid::layout::dsButton);
    place (*grMeter, ostrid::layout::grMeter);
    place (*attackKnob, ostrid::layout::attackKnob);
    place (*stereoLinkLegend, ostrid::layout::stereoLinkLegend);
    place (*stereoLinkKnob, ostrid::layout::stereoLinkKnob);
    place (*levelTrim, ostrid::layout::levelTrim);
    place (*levelLabel, ostrid::layout::levelLabel);
    place (*analogTrim, ostrid::layout::analogTrim);
    place (*humLabel, ostrid::layout::humLabel);
    place (*calibrationCaption, ostrid::layout::calibrationCaption);
    place (*analogCaption, ostrid::layout::analogCaption);
    place (*ratioLabel, ostrid::layout::ratioLabel);
    place (*mixKnob, ostrid::layout::mixKnob);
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
    if (updateCheck != nullptr)
        return;

    if (! updateCheckEnabled)
    {
        // The notice simply never shows; nothing is asked of the network.
        updateCheckDone = true;
        return;
    }

    updateCheck = std::make_unique<UpdateCheck> (juce::URL (updateSite + "/versions.xml"), [this] (std::optional<juce::String> notice) {
        if (notice)
        {
            updateLink->setButtonText (*notice);
            updateLink->setVisible (true);
        }
        else
        {
            updateLink->setVisible (false);
        }
        updateCheckDone = true;
    });
}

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

    // Each knob where its parameter's value puts it; the Analog trim below,
    // and the stereo link keeps its last value while a mono layout hides it.
    const bool stereo = ! s.mono;
    for (const auto& b : rotaryBindings)
        if (b.control != analogTrim.get() && (stereo || b.control != stereoLinkKnob.get()))
            b.control->setValue (positionFor (b, ostrid::readNormalised (s, b.parameter)), quiet);

    using ostrid::Mode;
    const auto mode = ostrid::modeOf (s);
    modeCButton->setToggleState (mode == Mode::compress, quiet);
    modeLButton->setToggleState (mode == Mode::limit, quiet);
    modeOffButton->setToggleState (mode == Mode::off, quiet);

    if (juce::isPositiveAndBelow ((int) mode, (int) ostrid::modeTable.size()))
        ratioLabel->setText (ostrid::modeTable[(size_t) mode].ratio, quiet);

    // The lit meter face fades out in the full bypass and back in otherwise.
    if (mode == Mode::bypass)
    {
        if (isTimerRunning (fadeInTimer))
            stopTimer (fadeInTimer);
        if (meterFace->getAlpha() > 0.0f && ! isTimerRunning (fadeOutTimer))
            startTimer (fadeOutTimer, 10);
    }
    else
    {
        if (isTimerRunning (fadeOutTimer))
            stopTimer (fadeOutTimer);
        if (meterFace->getAlpha() < 1.0f && ! isTimerRunning (fadeInTimer))
            startTimer (fadeInTimer, 10);
    }

    rel1Button->setToggleState (s.Rel1, quiet);
    rel2Button->setToggleState (s.Rel2, quiet);
    dsButton->setToggleState (s.DS, quiet);

    releaseLabel->setText (ostrid::releaseInfo (ostrid::releaseOf (s)).label, quiet);

    stereoLinkLegend->setVisible (stereo);
    stereoLinkKnob->setVisible (stereo);

    levelLabel->setText (ostrid::calibrationText (s.Level), quiet);

    // A stray value shows as off, the trim at its stop.
    const auto* analog = ostrid::analogInfo (ostrid::analogOf (s));
    analogTrim->setValue (analog != nullptr ? ostrid::analogTrimPosition (s.Analog) : 0.0, quiet);
    humLabel->setText (analog != nullptr ? analog->label : ostrid::analogTable[0].label, quiet);
}

void ModuleTarnUI::feedMeter()
{
    if (processor == nullptr)
        return;
    grMeter->setValue ((float) processor->meterReading());
}

double ModuleTarnUI::positionFor (const RotaryBinding& b, float normalised) noexcept
{
    return b.levelTaper ? ostrid::parameterToLevelKnob (normalised) : (double) normalised;
}

const ModuleTarnUI::RotaryBinding* ModuleTarnUI::bindingFor (const juce::Slider* slider) const
{
    for (const auto& b : rotaryBindings)
        if (b.control == slider)
            return &b;
    return nullptr;
}

void ModuleTarnUI::sendParameter (int index, float value)
{
    if (processor != nullptr && juce::isPositiveAndBelow (index, ostrid::numParameters))
        processor->setParameter (index, value);
}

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
    if (open > 0 && --open == 0)
        processor->endGesture (index);
}

void ModuleTarnUI::sliderValueChanged (juce::Slider* slider)
{
    if (const auto* b = bindingFor (slider))
        sendParameter (b->parameter, b->levelTaper ? ostrid::levelKnobToParameter (slider->getValue()) : (float) slider->getValue());
}

void ModuleTarnUI::sliderDragStarted (juce::Slider* slider)
{
    if (const auto* b = bindingFor (slider))
        beginGesture (b->parameter);
}

void ModuleTarnUI::sliderDragEnded (juce::Slider* slider)
{
    if (const auto* b = bindingFor (slider))
        endGesture (b->parameter);
}

void ModuleTarnUI::buttonClicked (juce::Button* button)
{
    if (processor == nullptr)
        return;

    // A click is a whole gesture: begin, the one value, end.
    const auto click = [this] (int index, float value) {
        beginGesture (index);
        sendParameter (index, value);
        endGesture (index);
    };
    const auto toggle = [this, &click] (int index) { click (index, (float) (1.0 - (double) ostrid::readNormalised (processor->settings(), index))); };

    using namespace ostrid;
    if (button == modeCButton.get())
    {
        if (! modeCButton->getToggleState())
            click (modeParameter, modeButtonValue (Mode::compress));
    }
    else if (button == modeLButton.get())
    {
        if (! modeLButton->getToggleState())
            click (modeParameter, modeButtonValue (Mode::limit));
    }
    else if (button == modeOffButton.get())
    {
        if (! modeOffButton->getToggleState())
            click (modeParameter, modeButtonValue (Mode::off));
    }
    else if (button == rel1Button.get())
        toggle (rel1Parameter);
    else if (button == rel2Button.get())
        toggle (rel2Parameter);
    else if (button == dsButton.get())
        toggle (dsParameter);
}
