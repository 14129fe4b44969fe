// ostrid-render: runs the OSTRID plug-in over audio files, without a host.
#include "Measure.h"
#include "Renderer.h"

#include <juce_events/juce_events.h>

#include <iostream>

// Parses the arguments, then runs one command and returns its exit status. Usage errors and the
// purely informative options return before any audio work starts.
int main (int argc, char** argv)
{
    // Keeps JUCE's message system up until main returns, so it has to come before other JUCE work.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = render::parseArguments (args);
    if (const auto* error = std::get_if<render::UsageError> (&parsed))
    {
        std::cerr << "ostrid-render: " << error->message << "\n";
        return render::exitUsage;
    }

    // Cannot throw here, since the error alternative has already returned.
    const auto& options = std::get<render::Options> (parsed);
    if (options.help)
    {
        std::cout << render::usageText();
        return render::exitOk;
    }
    if (options.version)
    {
        std::cout << render::versionText();
        return render::exitOk;
    }
    // Both lists may be asked for at once; parameters come first.
    if (options.listParameters || options.listPrograms)
    {
        if (options.listParameters)
            render::listParameters (options, std::cout);
        if (options.listPrograms)
            render::listPrograms (std::cout);
        return render::exitOk;
    }

    render::installStopHandlers();
    if (options.measurePath.isNotEmpty())
        return render::measure (options, std::cout, std::cerr);
    return render::render (options, std::cout, std::cerr);
}
