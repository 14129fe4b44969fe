/*
 * Hosts the plate in a plug-in editor and scales it to a zoom level kept in a per-user settings
 * file. The constructor builds the panel, hooks up its menu choice, then applies the stored zoom;
 * a later choice is applied first and saved afterwards. Loading and applying check the same list
 * of levels.
 */
#include "PluginEditor.h"

#include "../PluginProcessor.h"
#include "OstridVersion.h"
#include "PanelLayout.h"

#include <algorithm>

namespace ostrid
{
namespace
{
constexpr const char* zoomKey = "editorZoom";
using layout::plateWidth;
using layout::plateHeight;

// Exact comparison is enough: 1, 1.5 and 2 have exact binary forms, so they survive the
// conversions between float and double.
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
    o.folderName = juce::String (".config/") + makerName; // on Linux, relative to the home folder
    o.osxLibrarySubFolder = "Application Support";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    return o;
}

float loadEditorZoom()
{
    juce::PropertiesFile file (editorPreferencesOptions());
    const auto z = (float) file.getDoubleValue (zoomKey, 1.0);
    return isZoomLevel (z) ? z : 1.0f;
}

void saveEditorZoom (float zoom)
{
    juce::PropertiesFile file (editorPreferencesOptions());
    file.setValue (zoomKey, (double) zoom);
    file.saveIfNeeded();
}
} // namespace ostrid

OstridAudioProcessorEditor::OstridAudioProcessorEditor (OstridAudioProcessor& p)
    : AudioProcessorEditor (p)
{
    setSize (ostrid::plateWidth, ostrid::plateHeight);
    panel = std::make_unique<ModuleTarnUI> (&p);
    panel->setVisible (true); // starts the panel's polling
    addChildComponent (*panel);

    panel->onZoomChosen = [this] (float z) {
        setZoom (z);
        // Saves the member rather than z, so a rejected level leaves the zoom in force on disk.
        ostrid::saveEditorZoom (zoom);
    };
    // Must follow the panel's creation, because setZoom dereferences it.
    setZoom (ostrid::loadEditorZoom());
}

OstridAudioProcessorEditor::~OstridAudioProcessorEditor()
{
    panel.reset();
}

void OstridAudioProcessorEditor::setZoom (float z)
{
    if (! ostrid::isZoomLevel (z))
        return;

    zoom = z;
    // At 100 % no transform at all, so the editor is exactly the unzoomed one.
    panel->setTransform (z == 1.0f ? juce::AffineTransform() : juce::AffineTransform::scale (z));
    // At 1.5 this gives 450 x 788, the height rounded from 787.5.
    setSize (juce::roundToInt (ostrid::plateWidth * z), juce::roundToInt (ostrid::plateHeight * z));
}
