// Input for the key and press benchmarks, struck through the X server's test extension and timed
// where it is struck: one long-lived process, so no program start lies between the moment a
// benchmark notes and the key or press itself (xdotool, started once per key, adds its start and
// its 12-ms pause between a Shift and the letter to every figure). Reads commands on stdin, one a
// line, and answers each with a line of wall-clock milliseconds (the same clock as Date.now() and
// juce::Time::currentTimeMillis()): the moment each key or button press was struck.
//
//   key <combo>            one key and its release, e.g. "q", "shift+q", "ctrl+a", "BackSpace"; a capital
//                          letter alone is typed with Shift; answers the moment of the key's press
//   type <ms> <text>       each character as "key", <ms> apart; answers one moment per character, on one line
//   down <button> / up <button>   a mouse button pressed or released where the pointer is; answers its moment
//
//   echo "key shift+q" | bench_x_input        or        bench_x_input key shift+q
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
double wallMs()
{
    using namespace std::chrono;
    return (double) duration_cast<microseconds> (system_clock::now().time_since_epoch()).count() / 1000.0;
}

struct Key
{
    std::vector<KeyCode> modifiers;
    KeyCode code = 0;
};

// "shift+q", "ctrl+a", "Q" (Shift added), "BackSpace"; code 0 when a name is unknown.
Key keyOf (Display* display, const std::string& combo)
{
    Key key;
    std::vector<std::string> parts;
    std::stringstream in (combo);
    for (std::string part; std::getline (in, part, '+');)
        parts.push_back (part);
    if (parts.empty())
        return key;
    auto last = parts.back();
    parts.pop_back();
    if (last.size() == 1 && std::isupper ((unsigned char) last[0]))
    {
        parts.push_back ("shift");
        last[0] = (char) std::tolower ((unsigned char) last[0]);
    }
    for (const auto& name : parts)
    {
        const auto sym = name == "shift" ? XK_Shift_L : name == "ctrl" ? XK_Control_L : name == "alt" ? XK_Alt_L : NoSymbol;
        const auto code = sym == NoSymbol ? 0 : XKeysymToKeycode (display, sym);
        if (code == 0)
            return {};
        key.modifiers.push_back (code);
    }
    const auto sym = last == " " ? XK_space : XStringToKeysym (last.c_str());
    key.code = sym == NoSymbol ? 0 : XKeysymToKeycode (display, sym);
    return key;
}

// Presses and releases one key with its modifiers; the moment its own press was struck.
double strike (Display* display, const Key& key)
{
    for (auto code : key.modifiers)
        XTestFakeKeyEvent (display, code, True, CurrentTime);
    XSync (display, False);
    const auto at = wallMs();
    XTestFakeKeyEvent (display, key.code, True, CurrentTime);
    XTestFakeKeyEvent (display, key.code, False, CurrentTime);
    for (auto it = key.modifiers.rbegin(); it != key.modifiers.rend(); ++it)
        XTestFakeKeyEvent (display, *it, False, CurrentTime);
    XSync (display, False);
    return at;
}

// The answer to one command line: the moment(s) struck, or what was wrong.
std::string answer (Display* display, const std::string& line)
{
    std::stringstream in (line);
    std::string command;
    in >> command;
    std::ostringstream out;
    out.setf (std::ios::fixed);
    out.precision (3);
    if (command == "key")
    {
        std::string combo;
        in >> combo;
        const auto key = keyOf (display, combo);
        if (key.code == 0)
            out << "unknown key " << combo;
        else
            out << strike (display, key);
    }
    else if (command == "type")
    {
        int gapMs = 0;
        in >> gapMs;
        std::string text;
        std::getline (in, text);
        if (! text.empty() && text[0] == ' ')
            text.erase (0, 1);
        for (size_t i = 0; i < text.size(); ++i)
        {
            if (i > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (gapMs));
            const auto key = keyOf (display, std::string (1, text[i]));
            out << (i > 0 ? " " : "") << (key.code == 0 ? -1.0 : strike (display, key));
        }
    }
    else if (command == "down" || command == "up")
    {
        unsigned int button = 1;
        in >> button;
        const auto at = wallMs();
        XTestFakeButtonEvent (display, button, command == "down" ? True : False, CurrentTime);
        XSync (display, False);
        out << at;
    }
    else
    {
        out << "unknown command " << command;
    }
    return out.str();
}
} // namespace

// With arguments, strikes that one command and ends (the moment it prints is taken at the strike,
// so starting the program adds nothing to it); without, answers command lines from stdin.
int main (int argc, char** argv)
{
    auto* display = XOpenDisplay (nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (display == nullptr || ! XTestQueryExtension (display, &event, &error, &major, &minor))
    {
        std::fprintf (stderr, "bench_x_input: no display with the test extension\n");
        return 1;
    }
    if (argc > 1)
    {
        std::string line;
        for (int i = 1; i < argc; ++i)
            line += (i > 1 ? " " : "") + std::string (argv[i]);
        std::cout << answer (display, line) << std::endl;
    }
    else
    {
        for (std::string line; std::getline (std::cin, line);)
            std::cout << answer (display, line) << std::endl;
    }
    XCloseDisplay (display);
    return 0;
}
