#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/juce_events.h>

#include "../Parameters.h"
#include "../PlateWords.h"
#include "Controls.h"
#include "PlateConnection.h"
#include "UpdateCheck.h"
#include "../dsp/Oversampler.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace ostrid
{
/** Knob position of the level knobs (In, Out) to parameter value: gentle
    over the lower half, steep over the middle, 1:1 at the top. */
float levelKnobToParameter (double knobValue) noexcept;

/** The inverse: where a level knob stands for a parameter value. */
double parameterToLevelKnob (double parameterValue) noexcept;

struct PlateRow;
} // namespace ostrid

/** The module's front plate: both faces, every control and readout. It polls
    the processor on timers and sends every user change to the host, both
    through a narrow connection that every format provides. */
class ModuleTarnUI : public juce::Component
    , public juce::MultiTimer
    , public juce::Button::Listener
    , public juce::Slider::Listener
{
public:
    enum TimerId
    {
        refreshTimer = 1,
        meterTimer,
        fadeInTimer,
        fadeOutTimer,
        updateCheckTimer
    };

    explicit ModuleTarnUI (ostrid::PlateConnection* processor);
    ~ModuleTarnUI() override;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback (int timerID) override;
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    /** Editor sizes offered on the plate's right-click menu, as scale factors. */
    static constexpr std::array<float, 3> zoomLevels { 1.0f, 1.5f, 2.0f };

    /** The right-click menu: one item per zoom level, the current one ticked,
        and greyed out those whose editor would not fit the work area (a
        host's window adds its own title and bars around the plate); then,
        where the connection offers it, the oversampling factors, the current
        one ticked. */
    juce::PopupMenu createZoomMenu (float currentZoom, juce::Rectangle<int> workArea);

    /** Does what the menu's item says (a zoom, an oversampling factor); false for no item. */
    bool chooseFromMenu (int item);

    /** A factor's item in the menu: this plus the factor. */
    static constexpr int oversamplingItem = 100;

    /** Whether the editor at a zoom level fits the work area, host window included. */
    static bool zoomFits (float zoom, juce::Rectangle<int> workArea);

    /** Room a host's plug-in window takes around the editor (title, preset bar). */
    static constexpr int hostWindowAllowance = 100;

    /** Opens the zoom menu for a right click anywhere on the plate, its
        controls included (they answer the left button only). */
    void openZoomMenuFor (const juce::MouseEvent&);

    /** Called with the zoom level the user picked from the menu. */
    std::function<void (float)> onZoomChosen;

    /** Font of the update notice: small enough for "version 1.1.10 available". */
    static juce::Font updateNoticeFont();

    /** Copies the processor's settings into the controls and readouts. */
    void refreshFromProcessor();

    /** Hands the needle the current gain reduction. */
    void feedMeter();

    /** Asks the maker's site, once, whether another version is published. */
    void runUpdateCheck();

    /** The notice on the plate's link, and where and whether it asks. */
    UpdateNotice& updateNotice() noexcept { return *notice; }

    /** The child of the plate with this name ("inKnob", "levelLabel"); nothing for none. */
    juce::Component* part (juce::StringRef name) const;

    /** The control that moves a parameter; of Mode, the button that selects
        `mode`. Nothing for a parameter without one. */
    juce::Component* controlFor (int parameter, ostrid::Mode mode = ostrid::Mode::compress) const;

private:
    /** Every child of the plate, in stacking order: what it is, where it sits,
        what it moves or shows. The panel creates, places, binds, refreshes and
        deletes its children from these rows. */
    static const std::vector<ostrid::PlateRow>& rows();
    const ostrid::PlateRow* rowOf (const juce::Component*) const;

    ostrid::PlateConnection* processor = nullptr; // the processor as the plate sees it; not owned

    // The rows own these; a new control is a member here and a row.
    std::unique_ptr<juce::Label> releaseLabel;
    std::unique_ptr<juce::Label> versionLabel;
    std::unique_ptr<LeftButtonOnly<juce::HyperlinkButton>> updateLink;
    std::unique_ptr<juce::ImageButton> meterFace;
    std::unique_ptr<SmallFerroKnob> inKnob;
    std::unique_ptr<SmallFerroKnob> outKnob;
    std::unique_ptr<BigFerroKnob> ceilingKnob;
    std::unique_ptr<BlackPushButton> modeCButton;
    std::unique_ptr<WhitePushButton> rel1Button;
    std::unique_ptr<BlackPushButton> modeLButton;
    std::unique_ptr<BlackPushButton> modeOffButton;
    std::unique_ptr<WhitePushButton> rel2Button;
    std::unique_ptr<WhitePushButton> dsButton;
    std::unique_ptr<FerroSmallVu> grMeter;
    std::unique_ptr<SmallFerroKnob> attackKnob;
    std::unique_ptr<juce::ImageButton> stereoLinkLegend;
    std::unique_ptr<SmallFerroKnob> stereoLinkKnob;
    std::unique_ptr<TrimPot> levelTrim;
    std::unique_ptr<juce::Label> levelLabel;
    std::unique_ptr<TrimPot> analogTrim;
    std::unique_ptr<juce::Label> humLabel;
    std::unique_ptr<juce::Label> calibrationCaption;
    std::unique_ptr<juce::Label> analogCaption;
    std::unique_ptr<juce::Label> ratioLabel;
    std::unique_ptr<SmallFerroKnob> mixKnob;

    juce::Image leftPanelImage, rightPanelImage;

    std::unique_ptr<UpdateNotice> notice;

    static double positionFor (const ostrid::PlateRow&, float normalised) noexcept;

    // A slider may nest its drag notifications (a double click arrives inside
    // the press that started it); the host sees one gesture for the outermost.
    std::array<int, ostrid::numParameters> openGestures {};
    void beginGesture (int index);
    void endGesture (int index);

    void sendParameter (int index, float value);

    // Hears the clicks on every child as well as on the plate itself.
    struct ZoomMenuOpener : juce::MouseListener
    {
        explicit ZoomMenuOpener (ModuleTarnUI& p)
            : panel (p)
        {
        }
        void mouseDown (const juce::MouseEvent& e) override { panel.openZoomMenuFor (e); }
        ModuleTarnUI& panel;
    } zoomMenuOpener { *this };
    void fadeStep (bool in);
    void fadeMeterFace (bool lit);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleTarnUI)
};
