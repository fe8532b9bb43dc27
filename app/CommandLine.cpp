#include "CommandLine.h"

#include "session/AudioImport.h"
#include "session/Texts.h"
#include "shared/MixKind.h"
#include "shared/Paths.h"

#include <filesystem>
#include <iostream>

namespace quorvane::master
{
namespace
{
juce::File normalised (const juce::String& absolutePath)
{
    return juce::File (juce::String (std::filesystem::path (absolutePath.toStdString()).lexically_normal().string()));
}

// The file an argument names, or an empty File for a relative path without a known folder.
juce::File resolve (const juce::String& argument, const juce::String& workingFolder)
{
    if (argument == "~")
        return paths::homeDirectory();
    if (argument.startsWith ("~/"))
        return normalised (paths::homeDirectory().getFullPathName() + argument.substring (1));
    // Not juce::File::isAbsolutePath: that takes "~name" for another user's home folder, which
    // the shell would have expanded; unexpanded it is a name in the folder like any other.
    if (argument.startsWithChar ('/'))
        return normalised (argument);
    if (! workingFolder.startsWithChar ('/'))
        return {};
    return normalised (workingFolder + "/" + argument);
}

// Why a file cannot be opened, or "" when it can.
juce::String refusalFor (const juce::File& file)
{
    const auto shown = text::quoted (file.getFullPathName());
    if (file.isDirectory())
        return shown + " is a folder. Choose an audio file inside it.";
    if (! file.existsAsFile())
        return shown + " was not found.";
    if (! file.hasReadAccess())
        return shown + " cannot be read.";
    if (const auto refusal = AudioImport::refusalForExtension (file.getFileExtension()); refusal.isNotEmpty())
        return text::quoted (file.getFileName()) + ": " + refusal;
    const auto size = file.getSize();
    if (size > AudioImport::maxBytes)
        return text::quoted (file.getFileName()) + ": " + text::tooLarge;
    if (size == 0)
        return text::quoted (file.getFileName()) + ": " + mix::text::empty();
    // What it holds decides too, whatever its name.
    const auto content = mix::contentOf (file);
    if (const auto refusal = mix::refusalForContent (content); refusal.isNotEmpty())
        return text::quoted (file.getFileName()) + ": " + refusal;
    if (! mix::kindFitsExtension (content.kind, file.getFileExtension()) || ! mix::headerFound (content))
        return text::quoted (file.getFileName()) + ": " + text::rejectUpload;
    return {};
}
} // namespace

Opening sortArguments (const juce::StringArray& arguments, const juce::String& workingFolder)
{
    Opening opening;
    bool options = true;
    for (const auto& argument : arguments)
    {
        if (options && argument == "--")
        {
            options = false;
            continue;
        }
        if (options && argument.startsWithChar ('-') && argument.length() > 1)
        {
            opening.refusals.add ("Unknown option " + text::quoted (argument) + ".");
            continue;
        }
        if (argument.isEmpty())
        {
            opening.refusals.add ("An empty argument names no file.");
            continue;
        }

        const auto file = resolve (argument, workingFolder);
        if (file == juce::File())
            opening.refusals.add (text::quoted (argument) + " is not a full path.");
        else if (const auto refusal = refusalFor (file); refusal.isNotEmpty())
            opening.refusals.add (refusal);
        else
            opening.files.add (file);
    }
    return opening;
}

StartOptions takeStartOptions (const juce::StringArray& arguments)
{
    StartOptions options;
    for (int i = 0; i < arguments.size(); ++i)
    {
        if (arguments[i] == "--")
        {
            for (; i < arguments.size(); ++i)
                options.arguments.add (arguments[i]);
            break;
        }
        if (arguments[i] != "--page-script")
        {
            options.arguments.add (arguments[i]);
            continue;
        }
        options.askedForPageScript = true;
        const auto value = arguments[++i];
        if (juce::File::isAbsolutePath (value))
            options.pageScript = juce::File (value);
    }
    return options;
}
namespace
{
const juce::String programName = "quorvane-master";
const juce::String synopsis = "usage: quorvane-master [MIX...]";

juce::String usage()
{
    return synopsis + "\n"
           "\n"
           "Opens Quorvane Master: master a finished mix, compare the master with the original,\n"
           "then pay for it and save it as a WAV file. Each MIX (a WAV, AIFF, FLAC, MP3, M4A or\n"
           "Ogg file) opens in the window, ready to master; what cannot be opened is said\n"
           "there. When Quorvane Master is already running, its window takes the mixes and this\n"
           "launch ends, naming here what could not be opened (status 1).\n"
           "\n"
           "  --page-script FILE  a script the page runs once it has loaded (tests, the headless\n"
           "                      run); only when this launch starts the application\n"
           "  --help              this text\n"
           "  --version           the version\n"
           "  --                  what follows is a mix, even if it starts with \"-\"\n";
}

ImmediateAnswer refusal (const juce::String& why)
{
    return { 2, {}, programName + ": " + why + "\n" + synopsis + " (" + programName + " --help)\n" };
}
} // namespace

std::optional<ImmediateAnswer> immediateAnswer (const juce::StringArray& arguments, const juce::String& version)
{
    // The first refusal or question wins; files before it are not looked at here.
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        if (argument == "--")
            break;
        if (argument == "--help" || argument == "-h")
            return ImmediateAnswer { 0, usage(), {} };
        if (argument == "--version")
            return ImmediateAnswer { 0, "Quorvane Master " + version + "\n", {} };
        if (argument == "--page-script")
        {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty())
                return refusal ("--page-script needs a file");
            ++i;
            continue;
        }
        if (argument.startsWithChar ('-') && argument.length() > 1)
            return refusal ("unknown option " + argument);
    }
    return std::nullopt;
}

int tellHandOver (const platform::Launch& launch)
{
    const auto refusals = sortArguments (takeStartOptions (launch.arguments).arguments, launch.workingFolder).refusals;
    for (const auto& refusal : refusals)
        std::cerr << "quorvane-master: " << refusal.toStdString() << std::endl;
    return refusals.isEmpty() ? 0 : 1;
}
} // namespace quorvane::master
