// quorvane-master-road: one master from mix to saved WAV through the mastering session, as the
// application runs it (two-thread executor, completions on the message loop, the 200 ms payment
// poll), without any interface. The services are QUORVANE_API_BASE and QUORVANE_SITE_BASE.
//
//   quorvane-master-road MIX [--out FILE] [--style NAME] [--target LUFS] [--code CODE] [--pay-standin]
//
// At checkout it prints the checkout page's address and waits for the payment, as the
// application's poll does. --pay-standin presses "Pay" on the local stand-in's checkout page.
#include "shared/CurlTransport.h"
#include "session/Executor.h"
#include "session/MasterSession.h"
#include "session/ServiceBases.h"
#include "shared/Log.h"
#include "shared/Paths.h"
#include "platform/audio/MixFormats.h"

#include <juce_events/juce_events.h>

#include <curl/curl.h>

#include <cstdio>
#include <thread>

namespace
{
using namespace quorvane::master;
using State = MasterSession::State;

struct Options
{
    juce::File mix;
    juce::File out;
    Settings settings;
    juce::String code;
    bool payStandin = false;
};

void say (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

std::optional<Options> parse (int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto value = [&]() -> juce::String { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };

        if (arg == "--out")               o.out = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else if (arg == "--style")        o.settings.style = value();
        else if (arg == "--target")       o.settings.target = value().getIntValue();
        else if (arg == "--code")         o.code = value();
        else if (arg == "--pay-standin")  o.payStandin = true;
        else if (! arg.startsWith ("--") && o.mix == juce::File())
            o.mix = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
        else
            return std::nullopt;
    }
    if (o.mix == juce::File())
        return std::nullopt;
    return o;
}

// The buyer presses "Pay" on the stand-in's checkout page.
bool payOnStandin (const juce::String& checkoutUrl)
{
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return false;

    const auto url = checkoutUrl + "/pay";
    curl_easy_setopt (curl, CURLOPT_URL, url.toRawUTF8());
    curl_easy_setopt (curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (curl, CURLOPT_POSTFIELDS, "email=buyer%40example.com");
    curl_easy_setopt (curl, CURLOPT_TIMEOUT_MS, 20000L);
    curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, +[] (char*, size_t size, size_t count, void*) { return size * count; });
    long status = 0;
    const bool sent = curl_easy_perform (curl) == CURLE_OK;
    curl_easy_getinfo (curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup (curl);
    return sent && status >= 200 && status < 400;
}

class Road final : private juce::Timer
{
public:
    Road (const Options& optionsIn)
        : options (optionsIn),
          api (transport, ServiceBases::apiBase(), ServiceBases::siteBase()),
          session (std::make_unique<MasterSession> (api, formats, executor, quorvane::paths::masterPreviewsDir()))
    {
        quorvane::platform::registerMixFormats (formats.manager);
        session->onChange = [this] { changed(); };
        startTimer (200);
    }

    ~Road() override
    {
        stopTimer();
        session.reset(); // before the executor, so late completions find it gone
        if (payer.joinable())
            payer.join();
    }

    int run()
    {
        say ("service: " + ServiceBases::apiBase() + "  site: " + ServiceBases::siteBase());
        session->loadFile (options.mix, options.mix.getFileName());
        juce::MessageManager::getInstance()->runDispatchLoop();
        return result;
    }

private:
    void timerCallback() override { session->pollPayment (pollTicks); }

    void finish (int code)
    {
        result = code;
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    void changed()
    {
        auto& s = *session;
        const bool entered = s.state != lastState;
        lastState = s.state;

        if (s.error.isNotEmpty())
        {
            say ("failed in " + MasterSession::stateName (s.state) + ": " + s.error);
            return finish (1);
        }

        if (! entered)
        {
            if (s.state == State::mastering || s.state == State::delivering)
                showProgress (s.progress);
            if (s.state == State::checkout && s.checkoutUrl.isNotEmpty() && ! checkoutShown)
                checkoutOpened (s.checkoutUrl);
            return;
        }

        say ("state: " + MasterSession::stateName (s.state));
        lastPercent = -1;

        switch (s.state)
        {
            case State::loaded:
                say (juce::String::formatted ("  %s  %.2f s  %.0f Hz  %d ch  %d bit",
                                              s.track.format.toRawUTF8(), s.track.duration, s.track.sampleRate,
                                              s.track.channels, s.track.bitDepth));
                s.setSettings (options.settings);
                say ("  settings: " + s.settings.style + ", " + juce::String (s.settings.target) + " LUFS, width "
                     + juce::String (s.settings.width) + ", low " + juce::String (s.settings.low) + ", clarity " + juce::String (s.settings.clarity));
                s.master();
                break;

            case State::ready:
                say (juce::String::formatted ("  loudness %.1f LUFS -> %.1f LUFS; preview %s",
                                              s.lufsBefore, s.lufsAfter, s.previewPath.toRawUTF8()));
                s.startCheckout (options.code);
                break;

            case State::checkout:
                if (s.checkoutUrl.isNotEmpty())
                    checkoutOpened (s.checkoutUrl);
                break;

            case State::paid:
            {
                say (s.free ? "  paid: free order" : "  paid" + (s.email.isNotEmpty() ? " by " + s.email : juce::String()));
                const auto destination = options.out != juce::File() ? options.out
                                                                     : options.mix.getSiblingFile (s.suggestedFileName());
                s.download (destination);
                break;
            }

            case State::delivered:
                say ("  saved " + s.savedPath + " (" + juce::String (s.savedBytes) + " bytes)");
                return finish (0);

            case State::empty:
            case State::reading:
            case State::mastering:
            case State::delivering:
            default:
                break;
        }
    }

    void showProgress (double progress)
    {
        const int percent = juce::roundToInt (progress * 100.0);
        if (percent / 10 != lastPercent / 10)
            say ("  " + juce::String (percent) + " %");
        lastPercent = percent;
    }

    void checkoutOpened (const juce::String& url)
    {
        checkoutShown = true;
        say ("  checkout page: " + url);
        if (! options.payStandin)
        {
            say ("  waiting for the payment (checked every 3 s)");
            return;
        }

        say ("  paying on the stand-in's checkout page; the poll confirms it");
        payer = std::thread ([url]
        {
            if (! payOnStandin (url))
                say ("  the checkout page did not take the payment");
        });
    }

    const Options options;
    FormatRegistry formats;
    CurlTransport transport;
    MasterApi api;
    ThreadPoolExecutor executor;
    std::unique_ptr<MasterSession> session;
    State lastState = State::empty;
    int pollTicks = 0;
    int lastPercent = -1;
    bool checkoutShown = false;
    std::thread payer;
    int result = 1;
};
} // namespace

int main (int argc, char** argv)
{
    const auto options = parse (argc, argv);
    if (! options.has_value())
    {
        std::fprintf (stderr, "usage: quorvane-master-road MIX [--out FILE] [--style NAME] [--target LUFS] [--code CODE] [--pay-standin]\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    int result = 1;
    {
        Road road (*options);
        result = road.run();
    }
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
