#include "PlateWindow.h"

#include "OstridVersion.h"
#include "PanelLayout.h"

#include <algorithm>

namespace ostrid
{
namespace
{
constexpr const char* zoomKey = "editorZoom";

// An exact comparison works because 1.0, 1.5 and 2.0 have exact float values.
bool isZoomLevel (float z)
{
    const auto& levels = ModuleTarnUI::zoomLevels;
    return std::find (levels.begin(), levels.end(), z) != levels.end();
}
} // namespace

juce::PropertiesFile::Options editorPreferencesOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = productName;
    o.filenameSuffix = ".settings";
#if JUCE_WINDOWS
    o.folderName = makerName; // in %APPDATA%
#else
    o.folderName = juce::String (".config/") + makerName; // relative to the home folder
#endif
    o.osxLibrarySubFolder = "Application Support";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    return o;
}

float loadEditorZoom()
{
    auto options = editorPreferencesOptions();
#if JUCE_WINDOWS
    // Versions up to 1.1.5 kept it in %APPDATA%\.config\KEMaudio: read that until a new choice is saved.
    if (! options.getDefaultFile().existsAsFile())
        options.folderName = juce::String (".config\\") + makerName;
#endif
    juce::PropertiesFile file (options);
    const auto z = (float) file.getDoubleValue (zoomKey, 1.0);
    return isZoomLevel (z) ? z : 1.0f;
}

void saveEditorZoom (float zoom)
{
    juce::PropertiesFile file (editorPreferencesOptions());
    file.setValue (zoomKey, (double) zoom);
    file.saveIfNeeded();
}

PlateWindow::PlateWindow (PlateConnection& connection)
{
    setSize (layout::plateWidth, layout::plateHeight);
    panel = std::make_unique<ModuleTarnUI> (&connection);
    // A new component starts out invisible, so this is a real change and triggers
    // visibilityChanged.
    panel->setVisible (true); // starts the panel's polling
    addChildComponent (*panel);

    panel->onZoomChosen = [this] (float z) {
        setZoom (z);
        saveEditorZoom (zoom);
    };
    setZoom (loadEditorZoom());
}

PlateWindow::~PlateWindow()
{
    // The panel may still close gestures through the connection, which must be alive here.
    panel.reset();
}

void PlateWindow::setZoom (float z)
{
    if (! isZoomLevel (z))
        return;

    zoom = z;
    // At 100 % no transform at all, so the plate is exactly the unzoomed one.
    panel->setTransform (z == 1.0f ? juce::AffineTransform() : juce::AffineTransform::scale (z));
    setSize (juce::roundToInt (layout::plateWidth * z), juce::roundToInt (layout::plateHeight * z));
}
} // namespace ostrid
