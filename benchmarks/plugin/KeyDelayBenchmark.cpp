// How soon a key typed into Quorvane Analysis's page reaches it, and how soon a press is painted,
// with a report on screen (a saved analysis: its disc draws all the time): the plug-in's editor in
// a window of this program on the current display, openbox as its window manager, the page given a
// text field and a button by the application's key-delay probe (benchmarks/app/key-delay-probe.js,
// the same page script as Quorvane Master's key-delay.js). One at a time, a key (capitals with
// Shift) and a press on the button, struck by bench_x_input, which times each where it is struck
// (xdotool only moves the pointer): each key from the moment it was struck until the
// page's handler ran, each press until its handler ran and until the frame painting what it
// changed; then "FREEMASTER" typed at 60 ms a key, from its last key to its whole arrival. Prints
// median and longest delay of each, the medians against the aims (100 ms), and the load average.
//
//   scripts/with-display build/benchmarks/plugin/key_delay_benchmark [rounds]
#include "benchmarks/plugin/EditorPage.h"
#include "plugin/AnalysisEditor.h"
#include "plugin/AnalysisProcessor.h"
#include "tests/webview/support/DesktopWindows.h"
#include "tests/webview/support/MessageThread.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
using quorvane::test::MessageThread;

constexpr double aimMs = 100.0;

double wallMs() { return (double) juce::Time::currentTimeMillis(); }

void settle (double seconds) { std::this_thread::sleep_for (std::chrono::milliseconds ((int) (seconds * 1000.0))); }

using quorvane::bench::evaluate;

// The probe's lines ("key Q 1734…", "press 1734…", "painted 1734…", "page ready …"), gathered.
class ProbeLines
{
public:
    explicit ProbeLines (quorvane::QuorvaneAudioProcessorEditor& e) : editor (e) {}

    // The wall time of the nth line of a kind ("key Q", "press", "painted"), waiting up to 20 s.
    double arrival (const juce::String& kind, int nth)
    {
        for (const auto end = wallMs() + 20000.0; wallMs() < end; settle (0.01))
        {
            read();
            int seen = 0;
            for (const auto& line : lines)
                if (line.upToLastOccurrenceOf (" ", false, false) == kind && seen++ == nth)
                    return line.fromLastOccurrenceOf (" ", false, false).getDoubleValue();
        }
        return -1.0;
    }

    // Lines of a kind ("key Q", "press"), or of every kind beginning so ("key ").
    int count (const juce::String& kind)
    {
        read();
        int n = 0;
        for (const auto& line : lines)
            n += (kind.endsWith (" ") ? line.startsWith (kind) : line.upToLastOccurrenceOf (" ", false, false) == kind) ? 1 : 0;
        return n;
    }

    juce::String find (const juce::String& prefix)
    {
        read();
        for (const auto& line : lines)
            if (line.startsWith (prefix))
                return line;
        return {};
    }

private:
    void read()
    {
        const auto got = evaluate (editor, "(window.benchLines || []).splice(0).join('\\n')");
        for (const auto& line : juce::StringArray::fromLines (got))
            if (line.startsWith ("bench: "))
                lines.add (line.substring (7));
    }

    quorvane::QuorvaneAudioProcessorEditor& editor;
    juce::StringArray lines;
};

struct Summary
{
    double median = 0.0, longest = 0.0;
    size_t n = 0;
};

Summary summarise (std::vector<double> values)
{
    Summary s;
    s.n = values.size();
    if (values.empty())
        return s;
    std::sort (values.begin(), values.end());
    s.median = values[values.size() / 2];
    s.longest = values.back();
    return s;
}

bool xdotool (std::vector<std::string> args)
{
    juce::StringArray command { "xdotool" };
    for (const auto& a : args)
        command.add (a);
    juce::ChildProcess process;
    return process.start (command, 0) && process.waitForProcessToFinish (20000) && process.getExitCode() == 0;
}

// Strikes a key or press with bench_x_input ("key shift+q", "down 1", "type 60 WORD"): the wall
// time(s) it was struck, taken where it was struck (starting the program is not in them); none on failure.
std::vector<double> strike (const juce::String& what)
{
    juce::StringArray command { QUORVANE_X_INPUT };
    command.addTokens (what, " ", "");
    juce::ChildProcess process;
    if (! process.start (command))
        return {};
    std::vector<double> moments;
    for (const auto& token : juce::StringArray::fromTokens (process.readAllProcessOutput().trim(), " ", ""))
        if (token.containsOnly ("0123456789.") && token.isNotEmpty())
            moments.push_back (token.getDoubleValue());
    return moments;
}

double strikeOne (const juce::String& what)
{
    const auto moments = strike (what);
    return moments.size() == 1 ? moments.front() : -1.0;
}
} // namespace

int main (int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 20;
    ::setenv ("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:MAX", 1);
    quorvane::test::WindowManager manager;
    if (! manager.isManaging())
    {
        std::fprintf (stderr, "key_delay_benchmark: openbox did not start\n");
        return 1;
    }

    std::unique_ptr<quorvane::QuorvaneAudioProcessor> processor;
    std::unique_ptr<quorvane::QuorvaneAudioProcessorEditor> editor;
    MessageThread::get().call ([&]
    {
        processor = std::make_unique<quorvane::QuorvaneAudioProcessor>();
        processor->analysisState.set (quorvane::AnalysisState::lastResult, juce::File (QUORVANE_SAVED_REPORT).loadFileAsString());
        processor->analysisState.set (quorvane::AnalysisState::lastTrackName, "Benchmark mix.wav");
        editor = std::make_unique<quorvane::QuorvaneAudioProcessorEditor> (*processor);
        editor->addToDesktop (0);
        editor->setVisible (true);
    });
    bool report = false;
    for (int i = 0; i < 1200 && ! report; ++i, settle (0.1))
        report = evaluate (*editor, "String(document.body.getAttribute('data-step') === 'results'"
                                    " && !document.body.classList.contains('qx-restoring'))") == "true";
    settle (5.0); // the disc's art baked after the first paint

    evaluate (*editor, juce::File (QUORVANE_KEY_PROBE).loadFileAsString() + "\n0");
    ProbeLines probe (*editor);
    juce::String ready;
    for (int i = 0; i < 300 && ready.isEmpty(); ++i, settle (0.1))
        ready = probe.find ("page ready");
    juce::StringArray numbers;
    numbers.addTokens (ready.fromFirstOccurrenceOf ("field ", false, false).replace (" button ", ","), ",", "");
    if (numbers.size() != 4)
    {
        std::fprintf (stderr, "key_delay_benchmark: the probe did not start in the page\n");
        return 1;
    }
    const auto origin = MessageThread::get().call ([&] { return editor->getScreenPosition(); });
    const auto at = [&] (int i) { return std::vector<std::string> { std::to_string (origin.x + numbers[i].getIntValue()), std::to_string (origin.y + numbers[i + 1].getIntValue()) }; };
    const auto field = at (0), button = at (2);
    xdotool ({ "mousemove", "--sync", field[0], field[1] });
    strikeOne ("down 1");
    strikeOne ("up 1");
    settle (1.0);
    xdotool ({ "mousemove", button[0], button[1] });
    settle (0.5);

    std::vector<double> keys, presses, paints;
    int lost = 0;
    juce::String lostKeys;
    const juce::String letters ("QuorvaneMASTERkeys");
    for (int i = 0; i < rounds; ++i)
    {
        const auto letter = letters.substring (i % letters.length(), i % letters.length() + 1);
        const auto nth = probe.count ("key " + letter);
        const auto sentKey = strikeOne ("key " + (letter == letter.toUpperCase() ? "shift+" + letter.toLowerCase() : letter));
        const auto key = probe.arrival ("key " + letter, nth);
        if (key > 0) keys.push_back (key - sentKey); else { ++lost; lostKeys += letter; }

        const auto pressesBefore = probe.count ("press");
        const auto sentPress = strikeOne ("down 1");
        strikeOne ("up 1");
        const auto press = probe.arrival ("press", pressesBefore);
        if (press > 0) presses.push_back (press - sentPress); else ++lost;
        const auto painted = probe.arrival ("painted", pressesBefore);
        if (painted > 0) paints.push_back (painted - sentPress); else ++lost;
        settle (0.2);
    }

    const juce::String word ("FREEMASTER");
    const auto keysBefore = probe.count ("key ");
    const auto moments = strike ("type 60 " + word);
    const auto typed = moments.empty() ? wallMs() : moments.back();
    double whole = -1.0;
    for (const auto end = wallMs() + 30000.0; wallMs() < end && whole < 0.0; settle (0.01))
        if (probe.count ("key ") - keysBefore - probe.count ("key Shift") >= word.length())
            whole = wallMs() - typed; // within the polling's 10 ms and one evaluation
    const auto typedValue = evaluate (*editor, "document.getElementById('bench-keys').value");

    double load[3] = {};
    ::getloadavg (load, 3);
    const auto k = summarise (keys), p = summarise (presses), d = summarise (paints);
    std::printf ("load %.1f %.1f %.1f on %u cores; %s\n", load[0], load[1], load[2], std::thread::hardware_concurrency(),
                 report ? "a report on screen" : "NO REPORT SHOWN (the figures are the start screen's)");
    std::printf ("key (struck to handler): n=%zu median %.0f ms, longest %.0f ms; median / aim of %.0f ms: %.2f\n", k.n, k.median, k.longest, aimMs, k.median / aimMs);
    std::printf ("press (struck to handler): n=%zu median %.0f ms, longest %.0f ms\n", p.n, p.median, p.longest);
    std::printf ("press painted (struck to the frame painting it): n=%zu median %.0f ms, longest %.0f ms; median / aim of %.0f ms: %.2f\n", d.n, d.median, d.longest, aimMs, d.median / aimMs);
    if (lost > 0)
        std::printf ("not arrived within 20 s: %d (keys \"%s\")\n", lost, lostKeys.toRawUTF8());
    std::printf ("\"%s\" at 60 ms a key: whole %.0f ms after its last key was struck (seen by polling), the field ends in \"%s\"\n",
                 word.toRawUTF8(), whole, typedValue.getLastCharacters (word.length()).toRawUTF8());

    MessageThread::get().call ([&]
    {
        processor->editorBeingDeleted (editor.get());
        editor.reset();
        processor.reset();
    });
    return 0;
}
