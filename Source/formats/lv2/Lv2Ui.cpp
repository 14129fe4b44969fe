// The LV2 plug-in's editor: the front plate in the host's X11 window. It sees
// only the ports' values and sends only port writes and messages, so it needs
// no access to the processing instance and works in hosts that run the two apart.

#include "EditorPortBridge.h"
#include "formats/HostDrivenMessages.h"
#include "HostWindowSize.h"
#include "Lv2Feature.h"
#include "Lv2Messages.h"
#include "Lv2Ports.h"
#include "OstridVersion.h"
#include "gui/PanelLayout.h"
#include "gui/PlateWindow.h"

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <cstring>

namespace ostrid::lv2
{
namespace
{
const std::string uiUri = std::string (lv2Uri) + uiSuffix;

class UiInstance : public juce::Component
    , private juce::ComponentListener
{
public:
    UiInstance (LV2UI_Write_Function writeFunction, LV2UI_Controller controller, const LV2_Feature* const* features)
        : resizeFeature (static_cast<const LV2UI_Resize*> (findFeature (features, LV2_UI__resize)))
        , map (static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map)))
        , messageUrids (map)
        , bridge (
              [=] (std::uint32_t port, float value) { writeFunction (controller, port, sizeof value, 0, &value); },
              [touch = static_cast<const LV2UI_Touch*> (findFeature (features, LV2_UI__touch))] (std::uint32_t port, bool grabbed) {
                  if (touch != nullptr && touch->touch != nullptr)
                      touch->touch (touch->handle, port, grabbed);
              },
              // Without the host's URIDs no message can be written: the menu offers no factor then.
              map == nullptr ? EditorPortBridge::SendFactor {} : [this, writeFunction, controller] (int factor) {
                  MessageBuffer buffer;
                  if (const auto* message = oversamplingMessage (messageUrids, map, buffer, factor))
                      writeFunction (controller, controlPort, (std::uint32_t) lv2_atom_total_size (message), messageUrids.eventTransfer, message); })
    {
        editor = std::make_unique<PlateWindow> (bridge);
        addAndMakeVisible (*editor);
        editor->addComponentListener (this);
        setOpaque (true);
        setSize (editor->getWidth(), editor->getHeight());

        // Inside the host's window when it offers one, else a window of our
        // own the host may embed.
        const auto* parent = findFeature (features, LV2_UI__parent);
        hostWindow = (unsigned long) (std::uintptr_t) parent;
        addToDesktop (0, const_cast<void*> (parent));
        setVisible (true);
        requestResize();
    }

    ~UiInstance() override
    {
        editor->removeComponentListener (this);
    }

    LV2UI_Widget widget() { return getWindowHandle(); }

    void portEvent (std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
    {
        if (format != 0 || size != sizeof (float) || buffer == nullptr)
            return;
        float value;
        std::memcpy (&value, buffer, sizeof value);
        bridge.portEvent (port, value);
    }

    int idle()
    {
        messages.dispatch();
        fillHostWindow();
        return 0;
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (ostrid::layout::plateArgb)); }

    /** A host may give the window another size than the plate asked for (a
        tool bar wider than the plate, a window that was larger before): the
        plate stays at the zoom the user chose, centred, with the plate's paint
        around it. Scaling it to the window would draw it at a zoom nobody
        chose, and crop it once the host follows our next request. */
    void resized() override
    {
        if (editor == nullptr)
            return;
        editor->setTopLeftPosition ((getWidth() - editor->getWidth()) / 2, (getHeight() - editor->getHeight()) / 2);
    }

private:
    /** A host window larger than the plate (a tool bar wider than it) that
        leaves ours at the plate's size would show the rest unpainted, the
        plate in a corner: ours fills it, the plate centred. Never smaller than
        the plate, so the host's window still follows the size it asks for. */
    void fillHostWindow()
    {
        // A look every few turns (two round trips to the X server each).
        if (idleTurns++ % 8 != 0)
            return;
        const auto host = hostSize.of (hostWindow);
        if (! host || editor == nullptr)
            return;
        const int width = juce::jmax (editor->getWidth(), host->first), height = juce::jmax (editor->getHeight(), host->second);
        if (width != getWidth() || height != getHeight())
            setSize (width, height);
    }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
        {
            // Already that size when the host kept its window at an earlier
            // zoom (Qtractor): no resized() then, so the plate is placed anew.
            setSize (editor->getWidth(), editor->getHeight());
            resized();
            requestResize();
        }
    }

    /** The editor's size changes with its zoom; the host's window follows. */
    void requestResize()
    {
        if (resizeFeature != nullptr && resizeFeature->ui_resize != nullptr)
            resizeFeature->ui_resize (resizeFeature->handle, getWidth(), getHeight());
    }

    // The host's UI thread runs JUCE's messages through idle(): no thread of ours.
    HostDrivenMessages messages;
    const LV2UI_Resize* resizeFeature;
    const LV2_URID_Map* map;
    const MessageUrids messageUrids;
    unsigned long hostWindow = 0;
    HostWindowSize hostSize;
    unsigned int idleTurns = 0;
    EditorPortBridge bridge;
    std::unique_ptr<PlateWindow> editor;
};

UiInstance& self (LV2UI_Handle h) noexcept
{
    return *static_cast<UiInstance*> (h);
}
} // namespace
} // namespace ostrid::lv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (std::uint32_t index)
{
    using namespace ostrid::lv2;

    static const LV2UI_Descriptor descriptor {
        uiUri.c_str(),
        [] (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle {
            if (write == nullptr || widget == nullptr)
                return nullptr;
            auto* ui = new UiInstance (write, controller, features);
            *widget = ui->widget();
            return ui;
        },
        [] (LV2UI_Handle h) { delete &self (h); },
        [] (LV2UI_Handle h, std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer) { self (h).portEvent (port, size, format, buffer); },
        [] (const char* uri) -> const void* {
            static const LV2UI_Idle_Interface idle { [] (LV2UI_Handle h) { return self (h).idle(); } };
            return std::strcmp (uri, LV2_UI__idleInterface) == 0 ? &idle : nullptr;
        }
    };
    return index == 0 ? &descriptor : nullptr;
}
