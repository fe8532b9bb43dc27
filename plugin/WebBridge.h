#pragma once

#include "CaptureEngine.h"
#include "SinglePageBrowser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quorvane
{
class QuorvaneAudioProcessor;

// The native side of the plug-in's page for one open editor: the web view's options (resource
// provider, start-up values, the quorvane_* native functions), the capture engine's reports as
// events, uploads, saved results and the install id. Message thread only.
class WebBridge
{
public:
    using Args = juce::Array<juce::var>;
    using Completion = Browser::NativeFunctionCompletion;
    using NativeFunctionTable = std::vector<std::pair<juce::Identifier, Browser::NativeFunction>>;

    explicit WebBridge (QuorvaneAudioProcessor& processor);
    ~WebBridge();

    // Reads the install id, takes a pending capture, resolves the last import and registers the
    // start-up values, the native functions and the resource provider.
    Browser::Options buildOptions();

    // Puts the capture buildOptions took back as pending, for the next opening: for a window
    // that closed before its page had loaded (a host that builds an editor and destroys it
    // unseen), so the capture is offered to a page a person sees. A capture that finished since
    // takes precedence.
    void keepUnofferedCapture();

    // The native functions in registration order, each bound to this bridge.
    NativeFunctionTable nativeFunctions();

    // The editor's web view; events go only through it, and only while it is visible.
    SinglePageBrowser* browser = nullptr;

    static constexpr const char* version = "0.1.0";
    static constexpr const char* pickError = "Choose an audio file up to 100 MiB.";
    // A file that is not audio by its name: the page's own refusal text.
    static const juce::String& typeError();

    // The open panel's file patterns: every type a mix may have.
    static juce::String pickPatterns();

    // quorvane_pickFile's answer for the file the open panel gave (none: juce::File()).
    juce::var answerForPickedFile (const juce::File& file);

    static juce::var statusToVar (const CaptureEngine::Status& status);
    static juce::var resultToVar (const CaptureEngine::Result& result);

    // The install id kept in the settings file, made once.
    static juce::String installId();

    // The last analysed file, re-registered when needed; {available: false} when there is none.
    juce::var resolveLastImport();

    // "%04d-%02d-%02dT%02d:%02d:%06.03f" in local time and its offset ("+01:00", or "Z").
    static juce::String localTimestamp (juce::Time time);

private:
    void emit (const juce::Identifier& event, const juce::var& payload);

    void pickFile (const Args&, Completion);
    void importBegin (const Args&, Completion);
    void importChunk (const Args&, Completion);
    void importEnd (const Args&, Completion);
    void upload (const Args&, Completion);
    void cancelUpload (const Args&, Completion);
    void saveResult (const Args&, Completion);
    void openExternal (const Args&, Completion);
    void revealImport (const Args&, Completion);
    void log (const Args&, Completion);
    void captureArm (const Args&, Completion);
    void captureCancel (const Args&, Completion);
    void captureStatus (const Args&, Completion);
    void renewPage (const Args&, Completion);
    void renewedPage (const Args&, Completion);

    QuorvaneAudioProcessor& processor;
    ImportStore& importStore;
    std::unique_ptr<juce::FileChooser> chooser;
    std::optional<CaptureEngine::Result> offeredCapture; // taken by buildOptions
    bool panelOpen = false;   // the open panel of quorvane_pickFile is showing
    bool pageRenewed = false; // the page loads again in a new web process at its own request
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (WebBridge)
};
} // namespace quorvane
