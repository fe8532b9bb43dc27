// Quorvane Master's entry point. What the command line asks before any window (help, version, a
// wrong option) is answered at once, without a display and without reaching a running instance;
// then the framework's application start-up and message loop.
#include "MasterApplication.h"

#include "platform/desktop/DisplayCheck.h"

#include <iostream>

namespace
{
juce::JUCEApplicationBase* createApplication()
{
    return new quorvane::master::MasterApplication();
}

// Without a display only a hand-over to a running instance can be done.
int startWithoutDisplay (const juce::String& problem, const quorvane::platform::Launch& launch)
{
    using namespace quorvane;
    platform::SingleInstance instance { master::MasterApplication::instanceId };
    if (instance.claim (launch) == platform::SingleInstance::Role::handedOver)
        return master::tellHandOver (launch);
    std::cerr << "quorvane-master: " << problem.toStdString() << std::endl;
    return 1;
}
} // namespace

int main (int argc, char* argv[])
{
    using namespace quorvane;
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    if (const auto answer = master::immediateAnswer (arguments, master::MasterComponent::version))
    {
        std::cout << answer->standardOutput << std::flush;
        std::cerr << answer->standardError << std::flush;
        return answer->exitStatus;
    }

    if (const auto problem = platform::displayProblem(); problem.isNotEmpty())
        return startWithoutDisplay (problem, platform::Launch::ofThisProcess (arguments));

    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
