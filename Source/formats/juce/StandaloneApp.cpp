// The Standalone application: JUCE's player window around the plug-in, with
// the factory programs in its Options menu and a word on JACK that JUCE does
// not give; on Linux also answers on the command line (Windows starts it
// through JUCE's own entry point).
#include "OstridVersion.h"
#include "JackNotice.h"
#include "ProgramMenu.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

// JUCE's player window needs the headers above first.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#if ! JUCE_WINDOWS
 #include <X11/Xlib.h>

 #include <cstdio>
 #include <cstdlib>
 #include <cstring>
#endif

namespace
{
// The audio device and the rest of the window's settings: on Linux where
// JUCE's own Standalone keeps them (~/.config/OSTRID.settings), so earlier
// ones still open; on Windows beside the plate's in %APPDATA%\KEMaudio,
// taken over once from JUCE's %APPDATA%\OSTRID.
juce::PropertiesFile::Options standaloneSettings()
{
    juce::PropertiesFile::Options options;
    options.filenameSuffix = ".settings";
#if JUCE_WINDOWS
    options.applicationName = juce::String (ostrid::productName) + " Standalone";
    options.folderName = ostrid::makerName;
    const auto file = options.getDefaultFile();
    const auto earlier = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile (ostrid::productName)
                             .getChildFile (juce::String (ostrid::productName) + options.filenameSuffix);
    if (! file.existsAsFile() && earlier.existsAsFile() && file.getParentDirectory().createDirectory())
        earlier.copyFileTo (file);
#else
    options.applicationName = ostrid::productName;
    options.folderName = "~/.config";
#endif
    return options;
}

/** JUCE's player window, whose Options menu also offers the factory
    programs: the Standalone has no host to choose them. */
class OstridStandaloneWindow final : public juce::StandaloneFilterWindow
{
public:
    using StandaloneFilterWindow::StandaloneFilterWindow;

private:
    // The window's only button is its Options button.
    void buttonClicked (juce::Button*) override
    {
        juce::PopupMenu m;
        m.addItem (TRANS ("Audio/MIDI Settings..."), [this] { pluginHolder->showAudioSettingsDialog(); });
        m.addSeparator();
        if (auto* processor = getAudioProcessor())
            m.addSubMenu (TRANS ("Programs"), ostrid::programMenu (*processor));
        m.addSeparator();
        m.addItem (TRANS ("Save current state..."), [this] { pluginHolder->askUserToSaveState(); });
        m.addItem (TRANS ("Load a saved state..."), [this] { pluginHolder->askUserToLoadState(); });
        m.addSeparator();
        m.addItem (TRANS ("Reset to default state"), [this] { resetToDefaultState(); });
        m.showMenuAsync (juce::PopupMenu::Options());
    }
};

class OstridStandaloneApp final : public juce::JUCEApplication
{
public:
    OstridStandaloneApp()
    {
        settings.setStorageParameters (standaloneSettings());
    }

    const juce::String getApplicationName() override { return ostrid::productName; }
    const juce::String getApplicationVersion() override { return ostrid::versionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Read before the window opens the devices (and saves what it found).
        juce::String typeLastRun;
        if (const auto lastRun = settings.getUserSettings()->getXmlValue ("audioSetup"))
            typeLastRun = lastRun->getStringAttribute ("deviceType");

        window = std::make_unique<OstridStandaloneWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings.getUserSettings(), false);

        jackNotice = std::make_unique<ostrid::JackNotice> (
            window->getDeviceManager(), [] (const juce::String& title, const juce::String& text) {
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, text);
            },
            typeLastRun);

        window->setVisible (true);
    }

    void shutdown() override
    {
        jackNotice = nullptr;
        window = nullptr;
        settings.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        else
            quit();
    }

private:
    juce::ApplicationProperties settings;
    std::unique_ptr<OstridStandaloneWindow> window;
    std::unique_ptr<ostrid::JackNotice> jackNotice;
};

#if ! JUCE_WINDOWS
// Held open while the app runs: closing it before JUCE connects could leave the
// server with no client, and a server that resets then drops JUCE's connection.
struct DisplayProbe
{
    Display* display = XOpenDisplay (nullptr);
    ~DisplayProbe()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
};
#endif
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new OstridStandaloneApp();
}

#if ! JUCE_WINDOWS

int main (int argc, char* argv[])
{
    const auto usage = [] (FILE* to) {
        std::fprintf (to,
                      "Usage: ostrid [--help | --version]\n"
                      "%s by %s: the compressor as an application, playing through JACK or ALSA\n"
                      "(choose the device in its Options menu). It needs an X display; to process\n"
                      "files without one, use ostrid-render.\n",
                      ostrid::productName, ostrid::makerName);
    };
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "-h") == 0)
        {
            usage (stdout);
            return 0;
        }
        if (std::strcmp (argv[i], "--version") == 0)
        {
            std::printf ("%s %s\n", ostrid::productName, ostrid::versionString);
            return 0;
        }
    }
    // It opens no files: anything else is a mistake, not something to start anyway.
    if (argc > 1)
    {
        std::fprintf (stderr, "ostrid: unknown %s '%s'\n", argv[1][0] == '-' ? "option" : "argument", argv[1]);
        usage (stderr);
        return 2;
    }

    // JUCE would crash creating its window without one.
    const DisplayProbe probe;
    if (probe.display == nullptr)
    {
        const char* display = std::getenv ("DISPLAY");
        if (display != nullptr && *display != '\0')
            std::fprintf (stderr, "ostrid: cannot open the X display \"%s\"; the application needs one (ostrid-render works without)\n", display);
        else
            std::fprintf (stderr, "ostrid: no X display (DISPLAY is not set); the application needs one (ostrid-render works without)\n");
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
#endif
