#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ModuleTarnUI.h"

namespace ostrid
{
/** The editor's zoom, kept per user beside the other settings of this
    machine's OSTRID installs, never in a project: a project opened on another
    screen must look right there. Anything unreadable or unknown reads as 1. */
float loadEditorZoom();
void saveEditorZoom (float zoom);

/** Where the per-user editor settings live (~/.config/KEMaudio/OSTRID.settings). */
juce::PropertiesFile::Options editorPreferencesOptions();

/** The front plate at the user's zoom, as every format shows it: 300 x 525
    at 100 %, or scaled as a whole. Its size follows the zoom menu. */
class PlateWindow : public juce::Component
{
public:
    explicit PlateWindow (PlateConnection& connection);
    ~PlateWindow() override;

    /** Scales the whole plate; the art is drawn at twice the 100 % size, so
        200 % shows it pixel for pixel. Levels outside the menu are ignored. */
    void setZoom (float zoom);
    float getZoom() const noexcept { return zoom; }

    std::unique_ptr<ModuleTarnUI> panel;

private:
    float zoom = 1.0f;

    JUCE_DECLARE_NON_COPYABLE (PlateWindow)
};
} // namespace ostrid
