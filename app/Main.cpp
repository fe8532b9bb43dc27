// Quorvane Master's entry point: the framework's application start-up and message loop.
#include "MasterApplication.h"

START_JUCE_APPLICATION (quorvane::master::MasterApplication)
