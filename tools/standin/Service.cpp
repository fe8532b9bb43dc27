#include "tools/standin/Service.h"

#include "tools/standin/Multipart.h"
#include "tools/standin/Pipeline.h"

#include "shared/HtmlText.h"
#include "shared/MixRule.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <variant>

namespace quorvane::standin
{
using nlohmann::json;

namespace
{
// The limit is the mix's (shared/MixRule.h), a file of at most 100 MiB; its upload's body also
// carries the form's fields and the part headers, within the multipart limits (Multipart.h).
constexpr std::uint64_t maxFileBytes = (std::uint64_t) mix::maxBytes;
constexpr std::uint64_t maxUploadBytes = maxFileBytes + 4ull * 1024 * 1024;
constexpr const char* uploadTooLarge = "Upload too large: the limit is 100 MiB.";
constexpr std::uint64_t maxJsonBytes = 1024 * 1024;
constexpr auto masterLifetime = std::chrono::hours (24);
constexpr const char* defaultEmail = "listener@example.com";

std::string dump (const json& value)
{
    return value.dump (-1, ' ', false, json::error_handler_t::replace);
}

HttpResponse jsonResponse (int status, const json& value)
{
    HttpResponse r;
    r.status = status;
    r.contentType = "application/json; charset=utf-8";
    r.body = dump (value);
    return r;
}

HttpResponse errorResponse (int status, const std::string& message, json extra = json::object())
{
    extra["error"] = message;
    return jsonResponse (status, extra);
}

// A track title is at most this many characters (Unicode code points, not bytes).
constexpr std::size_t maxTitleCharacters = 300;

bool isUtf8Continuation (char c)
{
    return ((unsigned char) c & 0xc0) == 0x80;
}

std::size_t utf8Characters (const std::string& text)
{
    return (std::size_t) std::count_if (text.begin(), text.end(), [] (char c) { return ! isUtf8Continuation (c); });
}

// The first `limit` characters, never cutting one in half.
std::string firstCharacters (const std::string& text, std::size_t limit)
{
    std::size_t seen = 0;
    for (std::size_t at = 0; at < text.size(); ++at)
        if (! isUtf8Continuation (text[at]) && seen++ == limit)
            return text.substr (0, at);
    return text;
}

HttpResponse htmlResponse (int status, const std::string& title, const std::string& bodyHtml)
{
    HttpResponse r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.headers.emplace_back ("Cache-Control", "no-store");
    r.body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + escapeHtml (title)
             + "</title><style>body{font-family:sans-serif;background:#07070e;color:#f2f0ff;max-width:32rem;margin:4rem auto;padding:0 1rem}"
               "button{font-size:1rem;padding:.6rem 1.4rem;margin:.4rem .4rem 0 0}input{font-size:1rem;padding:.4rem;width:100%}"
               ".muted{color:#9593aa}</style></head><body>"
             + bodyHtml + "</body></html>";
    return r;
}

std::string mediaType (const std::string& contentType)
{
    return toLower (trim (contentType.substr (0, contentType.find (';'))));
}

// Nesting deeper than this is refused before parsing, so nothing recurses deeply later.
bool jsonNestingWithin (const std::string& text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > limit)
                return false;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

json parseJsonText (const std::string& text)
{
    if (! jsonNestingWithin (text, 64))
        return json (json::value_t::discarded);
    return json::parse (text, nullptr, false);
}

std::string stringMember (const json& object, const char* key)
{
    if (! object.is_object() || ! object.contains (key) || ! object[key].is_string())
        return {};
    return trim (object[key].get<std::string>());
}

// Strict decimal readers for form fields.
std::optional<double> parseNumber (const std::string& text)
{
    const std::string t = trim (text);
    if (t.empty() || t.size() > 32)
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod (t.c_str(), &end);
    if (end != t.c_str() + t.size() || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

std::optional<int> parseInteger (const std::string& text)
{
    const std::string t = trim (text);
    if (t.empty() || t.size() > 9)
        return std::nullopt;
    size_t start = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (start == t.size())
        return std::nullopt;
    for (size_t i = start; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9')
            return std::nullopt;
    return std::atoi (t.c_str());
}

// A path on this site for the checkout's way back: one leading "/", nothing that leaves the site.
bool isSitePath (const std::string& path)
{
    if (path.empty() || path.size() > 200 || path[0] != '/' || (path.size() > 1 && path[1] == '/'))
        return false;
    for (const char raw : path)
    {
        const auto c = static_cast<unsigned char> (raw);
        if (c <= 0x20 || c >= 0x7f || c == '\\' || c == '#')
            return false;
    }
    return true;
}

bool isPlausibleEmail (const std::string& email)
{
    if (email.size() < 3 || email.size() > 254 || std::count (email.begin(), email.end(), '@') != 1)
        return false;
    for (const char raw : email)
    {
        const auto c = static_cast<unsigned char> (raw);
        if (c <= 0x20 || c >= 0x7f || c == '<' || c == '>' || c == '"')
            return false;
    }
    return email.front() != '@' && email.back() != '@';
}

// Rounded to `decimals` places (the nearest double, so it prints short).
double rounded (double v, int decimals)
{
    const double scale = std::pow (10.0, decimals);
    return std::round (v * scale) / scale;
}

json measurementsJson (const Measurements& m)
{
    return { { "lufs", rounded (m.lufs, 2) },
             { "truePeak", rounded (m.truePeak, 2) },
             { "dynamicRange", rounded (m.dynamicRange, 2) },
             { "stereoWidth", rounded (m.stereoWidth, 4) },
             { "bassWeight", rounded (m.bassWeight, 4) },
             { "brightness", rounded (m.brightness, 4) },
             { "energy", rounded (m.energy, 4) } };
}

// `refusal`: the intake rule's text of a refused upload.
std::optional<HttpResponse> problemResponse (JobProblem problem, const std::string& refusal)
{
    switch (problem)
    {
        case JobProblem::none:       return std::nullopt;
        case JobProblem::unreadable: return errorResponse (422, "Upload contains no readable audio.");
        case JobProblem::tooManyChannels:
            return errorResponse (422, "Upload has too many channels: at most " + std::to_string (mix::maxChannels) + ".");
        case JobProblem::sampleRateNotTaken:
            return errorResponse (422, "Upload has a sample rate the service does not take: " + std::to_string ((int) (mix::minSampleRate / 1000))
                                           + " kHz to " + std::to_string ((int) (mix::maxSampleRate / 1000)) + " kHz only.");
        case JobProblem::tooShort:   return errorResponse (422, "Upload is too short: at least 1 second of audio is needed.");
        case JobProblem::tooLong:    return errorResponse (422, "Upload is too long: at most 20 minutes of audio.");
        case JobProblem::silent:     return errorResponse (422, "Upload is silent: there is nothing to measure.");
        case JobProblem::storage:    return errorResponse (500, "Mastering failed: the master could not be stored.");
        case JobProblem::refused:    return errorResponse (422, refusal);
    }
    return std::nullopt;
}

void logLine (const std::string& text)
{
    std::cerr << "quorvane-standin: " << text << std::endl;
}

// What planning decided about a request, kept until it is handled.
struct RequestNotes
{
    std::optional<Fault> fault;
    std::string faultHeaderProblem;
};

RequestNotes& notesOf (HttpRequest& request)
{
    if (! request.context.has_value())
        request.context = RequestNotes {};
    return *std::any_cast<RequestNotes> (&request.context);
}
} // namespace

// The request body, read once: multipart parts or a JSON value.
struct ParsedBody
{
    std::optional<std::string> boundary;
    std::optional<std::vector<MultipartPart>> parts;
    bool jsonType = false;
    json value = json (json::value_t::discarded);

    static ParsedBody of (const HttpRequest& request)
    {
        ParsedBody parsed;
        const std::string contentType = request.header ("content-type");
        parsed.boundary = multipartBoundary (contentType);
        parsed.jsonType = mediaType (contentType) == "application/json";

        if (parsed.boundary)
        {
            // A spooled body is mapped only while its parts are found, and its pages leave the
            // process's memory as the search passes them: a mix of 100 MiB is never resident.
            std::string_view bytes = request.body;
            std::unique_ptr<MappedFile> mapped;
            if (! request.bodyFile.empty())
            {
                mapped = std::make_unique<MappedFile> (request.bodyFile);
                if (! mapped->isOpen())
                    return parsed;
                bytes = mapped->view();
            }
            parsed.parts = parseMultipart (bytes, *parsed.boundary, {}, [&mapped] (std::size_t passed)
            {
                if (mapped != nullptr)
                    mapped->letGoBefore (passed);
            });
        }
        else if (request.bodyFile.empty() && ! request.body.empty())
        {
            parsed.value = parseJsonText (request.body);
        }
        return parsed;
    }

    // The last text part of that name.
    std::optional<std::string> field (const std::string& name) const
    {
        std::optional<std::string> found;
        if (parts)
            for (const auto& p : *parts)
                if (! p.isFile && p.name == name)
                    found = p.value;
        return found;
    }
};

//==============================================================================
void Service::JobGate::acquire()
{
    std::unique_lock<std::mutex> guard (lock);
    changed.wait (guard, [this] { return freeSlots > 0; });
    --freeSlots;
}

void Service::JobGate::release()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        ++freeSlots;
    }
    changed.notify_one();
}

Service::Service (Config configToUse)
    : config (std::move (configToUse)), orders (config.discounts), jobs (std::max (1, config.concurrentJobs))
{
}

void Service::setPort (int p)
{
    port = p;
}

std::string Service::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string (port);
}

std::string Service::uploadsDirectory() const
{
    return config.directory + "/uploads";
}

bool Service::isTestPath (const HttpRequest& request) const
{
    return config.testControls && request.path.rfind ("/__test/", 0) == 0;
}

//==============================================================================
BodyPlan Service::planBody (HttpRequest& request)
{
    BodyPlan plan;
    const bool upload = request.method == "POST" && (request.path == "/master" || request.path == "/upload");
    plan.spoolToFile = upload;
    plan.maxBytes = upload ? maxUploadBytes : maxJsonBytes;
    plan.tooLargeMessage = upload ? uploadTooLarge : "The body is too large: the limit is 1 MiB.";

    if (! config.testControls || isTestPath (request))
        return plan;

    auto& notes = notesOf (request);
    if (request.hasHeader ("x-quorvane-fault"))
    {
        std::string problem;
        const json value = parseJsonText (request.header ("x-quorvane-fault"));
        notes.fault = parseFault (value, problem);
        if (! notes.fault)
            notes.faultHeaderProblem = problem.empty() ? "bad" : problem;
    }
    else
    {
        notes.fault = faults.take (request.method, request.path);
    }

    if (notes.fault && notes.fault->kind == "drop" && notes.fault->afterBodyBytes)
        plan.dropAfterBytes = notes.fault->afterBodyBytes;
    return plan;
}

std::int64_t Service::journalRequest (const HttpRequest& request, const ParsedBody* body)
{
    if (! config.testControls)
        return 0;

    json headers = json::object();
    for (const auto& [name, value] : request.headers)
        headers[name] = headers.contains (name) ? headers[name].get<std::string>() + ", " + value : value;

    json fields = json::array(), files = json::array();
    json value = nullptr;
    if (body != nullptr)
    {
        if (body->parts)
        {
            for (const auto& p : *body->parts)
            {
                if (p.isFile)
                    files.push_back ({ { "field", p.name }, { "fileName", p.fileName }, { "contentType", p.contentType }, { "size", p.size } });
                else
                    fields.push_back ({ { "name", p.name }, { "value", p.value } });
            }
        }
        if (body->jsonType && ! body->value.is_discarded())
            value = body->value;
    }

    return journal.add ({ { "method", request.method },
                          { "path", request.path },
                          { "query", request.query },
                          { "headers", headers },
                          { "contentType", request.header ("content-type") },
                          { "bodyBytes", request.bodyBytes },
                          { "fields", fields },
                          { "files", files },
                          { "json", value },
                          { "receivedAt", isoTime (std::chrono::system_clock::now()) } });
}

HttpResponse Service::refused (HttpRequest& request, int status, const std::string& message)
{
    if (! isTestPath (request))
    {
        const auto seq = journalRequest (request, nullptr);
        journal.finish (seq, status, {});
    }
    return errorResponse (status, message);
}

void Service::dropped (HttpRequest& request)
{
    const auto seq = journalRequest (request, nullptr);
    journal.finish (seq, 0, "drop");
}

Reply Service::handle (HttpRequest& request)
{
    if (isTestPath (request))
        return { testControl (request), {} };

    ParsedBody body = ParsedBody::of (request);
    const auto seq = journalRequest (request, &body);
    auto& notes = notesOf (request);

    Reply reply;
    std::string faultKind;

    if (! notes.faultHeaderProblem.empty())
    {
        reply.response = errorResponse (400, "Bad X-Quorvane-Fault header.");
        journal.finish (seq, 400, {});
        return reply;
    }

    if (notes.fault)
    {
        const Fault& f = *notes.fault;
        faultKind = f.kind;

        if (f.kind == "hold")
            faults.hold (f.ms, [&] { journal.markHeld (seq); });

        if (f.kind == "error" || f.kind == "non-json")
        {
            if (f.kind == "error" && ! f.body)
                reply.response = errorResponse (f.status, f.error);
            else
            {
                reply.response.status = f.status;
                reply.response.contentType = f.kind == "error" ? "text/plain; charset=utf-8" : "text/html; charset=utf-8";
                reply.response.body = f.body.value_or ("<html><body>Service temporarily unavailable</body></html>");
            }
            journal.finish (seq, reply.response.status, faultKind);
            return reply;
        }

        if (f.kind == "drop")
        {
            reply.shape.kind = WireShape::Kind::drop;
            journal.finish (seq, 0, faultKind);
            return reply;
        }
    }

    // A request never ends the service: whatever its handling throws (memory for a track it
    // could not hold, say) becomes a 500 for this request alone.
    try
    {
        reply.response = route (request, body);
    }
    catch (...)
    {
        reply.response = errorResponse (500, "The service could not handle this request.");
    }

    if (notes.fault)
    {
        const Fault& f = *notes.fault;
        const auto size = reply.response.bodySize();

        if (f.kind == "missing-fields" && reply.response.bodyFilePath.empty())
        {
            json value = parseJsonText (reply.response.body);
            if (value.is_object())
            {
                if (f.fields.empty())
                    value = json::object();
                for (const auto& name : f.fields)
                    value.erase (name);
                reply.response.body = dump (value);
            }
        }
        else if (f.kind == "truncate-length" || f.kind == "truncate-chunked")
        {
            reply.shape.kind = f.kind == "truncate-length" ? WireShape::Kind::truncateLength : WireShape::Kind::truncateChunked;
            reply.shape.bytes = f.bytes.value_or (size / 2);
        }
        else if (f.kind == "chunked")
        {
            reply.shape.kind = WireShape::Kind::chunked;
        }
        else if (f.kind == "slow")
        {
            reply.shape.kind = WireShape::Kind::slow;
            reply.shape.chunkBytes = f.chunkBytes;
            reply.shape.intervalMs = f.intervalMs;
        }
    }

    journal.finish (seq, reply.response.status, faultKind);
    return reply;
}

//==============================================================================
HttpResponse Service::route (HttpRequest& request, ParsedBody& body)
{
    const std::string& path = request.path;
    const std::string& method = request.method;
    auto only = [&] (const char* allowed) -> bool { return method == allowed; };
    const auto notAllowed = errorResponse (405, "Method not allowed.");

    if (path == "/master")
    {
        if (method == "POST")
            return postMaster (request, body);
        if (method == "GET")
            return returnPage (request);
        return notAllowed;
    }
    if (path == "/master/download")
        return only ("POST") ? downloadLink (request, body) : notAllowed;
    if (path == "/upload")
        return only ("POST") ? postUpload (request, body) : notAllowed;
    if (path == "/api/discount/validate")
        return only ("POST") ? validateCode (request, body) : notAllowed;
    if (path == "/api/discount/redeem")
        return only ("POST") ? redeemCode (request, body) : notAllowed;
    if (path == "/api/checkout/session")
        return only ("POST") ? createCheckout (request, body) : notAllowed;
    if (path == "/api/checkout/verify")
        return only ("GET") ? verifyCheckout (request) : notAllowed;

    if (path.rfind ("/previews/", 0) == 0)
    {
        const std::string name = path.substr (10);
        if (name.size() < 4 || name.compare (name.size() - 4, 4, ".mp3") != 0)
            return errorResponse (404, "Not found.");
        return only ("GET") ? previewFile (name.substr (0, name.size() - 4)) : notAllowed;
    }
    if (path.rfind ("/masters/", 0) == 0)
        return only ("GET") ? masterFile (request, path.substr (9)) : notAllowed;

    if (path.rfind ("/checkout/", 0) == 0)
    {
        const std::string rest = path.substr (10);
        const auto slash = rest.find ('/');
        const std::string id = rest.substr (0, slash);
        const std::string action = slash == std::string::npos ? "" : rest.substr (slash);
        if (action.empty())
            return only ("GET") ? checkoutPage (id) : notAllowed;
        if (action == "/pay" || action == "/cancel")
            return only ("POST") ? checkoutAction (request, id, action == "/pay") : notAllowed;
    }

    return errorResponse (404, "Not found.");
}

namespace
{
// `extra` holds the endpoint's own failure members (for example {"ok": false}).
std::optional<HttpResponse> requireClient (const HttpRequest& request, const json& extra = json::object())
{
    if (trim (request.header ("x-quorvane-client")).empty())
        return errorResponse (400, "Missing X-Quorvane-Client header.", extra);
    return std::nullopt;
}

// The single file part named "file", or the reply that refuses the upload.
std::variant<const MultipartPart*, HttpResponse> requireFilePart (const HttpRequest& request, const ParsedBody& body)
{
    if (! body.boundary)
        return errorResponse (415, "Upload is not multipart/form-data.");
    if (! body.parts || request.bodyFile.empty())
        return errorResponse (400, "Upload is not a valid multipart body.");

    const MultipartPart* found = nullptr;
    int count = 0;
    for (const auto& p : *body.parts)
    {
        if (p.name == "file")
        {
            ++count;
            if (p.isFile)
                found = &p;
        }
    }
    if (count != 1 || found == nullptr || found->size == 0)
        return errorResponse (400, "Upload has no file part named \"file\".");
    if (found->size > maxFileBytes)
        return errorResponse (413, uploadTooLarge);
    return found;
}

// The JSON object of a JSON endpoint, or the reply that refuses it.
std::optional<HttpResponse> requireJsonObject (const ParsedBody& body, const json& extra = json::object())
{
    if (! body.jsonType)
        return errorResponse (415, "Send a JSON body (Content-Type: application/json).", extra);
    if (! body.value.is_object())
        return errorResponse (400, "The body is not a JSON object.", extra);
    return std::nullopt;
}

// A JSON endpoint's request from a client: the header first, then the body.
std::optional<HttpResponse> requireClientJson (const HttpRequest& request, const ParsedBody& body, const json& extra = json::object())
{
    if (auto refusal = requireClient (request, extra))
        return refusal;
    return requireJsonObject (body, extra);
}

// An upload from a client: the header first, then its single file part.
std::variant<const MultipartPart*, HttpResponse> requireClientFile (const HttpRequest& request, const ParsedBody& body)
{
    if (auto refusal = requireClient (request))
        return *refusal;
    return requireFilePart (request, body);
}
} // namespace

HttpResponse Service::postMaster (HttpRequest& request, ParsedBody& body)
{
    auto file = requireClientFile (request, body);
    if (auto* refusal = std::get_if<HttpResponse> (&file))
        return *refusal;
    const MultipartPart& part = *std::get<const MultipartPart*> (file);

    MasterSettings settings;
    settings.preset = trim (body.field ("stylePreset").value_or (""));
    if (settings.preset.empty())
        settings.preset = "STREAM";
    if (! isKnownPreset (settings.preset))
        return errorResponse (400, "Master settings: stylePreset must be one of STREAM, WARM, LOUD, CLUB, FESTIVAL.");

    const auto target = body.field ("targetLufs") ? parseNumber (*body.field ("targetLufs")) : std::nullopt;
    if (! target || *target < -30.0 || *target > -5.0)
        return errorResponse (400, "Master settings: targetLufs must be a number from -30 to -5.");
    settings.targetLufs = *target;

    for (auto [name, slot] : { std::pair { "stereoEnhance", &settings.stereoEnhance },
                               std::pair { "lowEndControl", &settings.lowEndControl },
                               std::pair { "clarityPresence", &settings.clarityPresence } })
    {
        const auto text = body.field (name);
        if (! text)
            continue;
        const auto value = parseInteger (*text);
        if (! value || *value < 0 || *value > 100)
            return errorResponse (400, std::string ("Master settings: ") + name + " must be an integer from 0 to 100.");
        *slot = *value;
    }

    const std::string title = trim (body.field ("trackTitle").value_or (""));
    if (utf8Characters (title) > maxTitleCharacters)
        return errorResponse (400, "Master settings: trackTitle is too long (at most 300 characters).");

    const std::string key = "mk_" + randomHex (16);
    const std::string wavPath = config.directory + "/masters/" + key + ".wav";
    const std::string mp3Path = config.directory + "/previews/" + key + ".mp3";

    const auto product = [&] {
        const JobGate::Slot slot (jobs);
        return produceMaster (request.bodyFile, part.offset, part.size, settings, wavPath, mp3Path);
    }();

    if (auto refusal = problemResponse (product.problem, product.refusal))
        return *refusal;

    const auto expires = std::chrono::system_clock::now() + masterLifetime;
    orders.addMaster ({ key, title, wavPath, mp3Path, expires });

    char line[200];
    std::snprintf (line, sizeof line, "master %s %s target %.1f%s: %.2f -> %.2f LUFS, %.2f dBTP, %d rounds", key.c_str(),
                   settings.preset.c_str(), settings.targetLufs, product.targetReached ? "" : " (not reached)", product.before.lufs,
                   product.after.lufs, product.after.truePeak, product.rounds);
    logLine (line);

    // The numbers are the delivered file's; a target the master did not reach is said so, never
    // claimed, with the limit that stopped it: the make-up gain's, or the true-peak ceiling's.
    json after = measurementsJson (product.after);
    after["targetLufsApplied"] = settings.targetLufs;
    after["targetReached"] = product.targetReached;
    if (! product.targetReached)
    {
        char note[200];
        if (product.after.lufs > settings.targetLufs)
            std::snprintf (note, sizeof note, "The target of %.1f LUFS cannot be reached: this master measures %.1f LUFS.",
                           settings.targetLufs, product.after.lufs);
        else if (product.gainDb >= maxGainDb - 0.01)
            std::snprintf (note, sizeof note, "The target of %.1f LUFS cannot be reached within the +%.0f dB gain limit: this master measures %.1f LUFS.",
                           settings.targetLufs, maxGainDb, product.after.lufs);
        else
            std::snprintf (note, sizeof note, "The target of %.1f LUFS cannot be reached under the -1 dBTP true-peak ceiling: this master measures %.1f LUFS.",
                           settings.targetLufs, product.after.lufs);
        after["targetNote"] = note;
    }

    return jsonResponse (200, { { "objectKey", key },
                                { "expiresAt", isoTime (expires) },
                                { "previewAfterMp3Url", baseUrl() + "/previews/" + key + ".mp3" },
                                { "previewStartSeconds", rounded (product.preview.startSeconds, 3) },
                                { "previewDurationSeconds", rounded (product.preview.durationSeconds, 3) },
                                { "analysisBefore", measurementsJson (product.before) },
                                { "analysisAfter", after } });
}

HttpResponse Service::postUpload (HttpRequest& request, ParsedBody& body)
{
    auto file = requireClientFile (request, body);
    if (auto* refusal = std::get_if<HttpResponse> (&file))
        return *refusal;
    const MultipartPart& part = *std::get<const MultipartPart*> (file);

    const auto product = [&] {
        const JobGate::Slot slot (jobs);
        return analyseAudio (request.bodyFile, part.offset, part.size);
    }();

    if (auto refusal = problemResponse (product.problem, product.refusal))
        return *refusal;

    const auto& m = product.measurements;
    json answer = measurementsJson (m);
    answer["file"] = "up_" + randomHex (16);
    answer["samplePeak"] = rounded (m.samplePeak, 2);
    answer["mixQuality"] = m.mixQuality;
    answer["score"] = m.mixQuality;
    answer["durationSeconds"] = rounded (m.durationSeconds, 3);
    answer["sampleRate"] = (int) std::lround (m.sampleRate);
    answer["channels"] = m.channels;
    return jsonResponse (200, answer);
}

HttpResponse Service::downloadLink (HttpRequest& request, ParsedBody& body)
{
    const json failure = { { "success", false } };
    if (auto refusal = requireClientJson (request, body, failure))
        return *refusal;

    const std::string key = stringMember (body.value, "objectKey");
    const std::string freeOrderId = stringMember (body.value, "freeOrderId");
    const std::string sessionId = stringMember (body.value, "stripeSessionId");
    if (key.empty())
        return errorResponse (400, "objectKey is required.", failure);
    if (freeOrderId.empty() && sessionId.empty())
        return errorResponse (400, "freeOrderId or stripeSessionId is required.", failure);

    Orders::Master master;
    switch (orders.findMaster (key, &master))
    {
        case Orders::Lookup::unknown: return errorResponse (404, "Unknown master.", failure);
        case Orders::Lookup::expired: return errorResponse (410, "This master has expired.", failure);
        case Orders::Lookup::found:   break;
    }
    if (! orders.isPaidBy (key, freeOrderId, sessionId))
        return errorResponse (402, "This master has not been paid for.", failure);

    return jsonResponse (200, { { "success", true }, { "playbackUrl", "/masters/" + key }, { "expiresAt", isoTime (master.expires) } });
}

HttpResponse Service::masterFile (HttpRequest& request, const std::string& key)
{
    Orders::Master master;
    switch (orders.findMaster (key, &master))
    {
        case Orders::Lookup::unknown: return errorResponse (404, "Unknown master.");
        case Orders::Lookup::expired: return errorResponse (410, "This master has expired.");
        case Orders::Lookup::found:   break;
    }
    if (! orders.isPaid (key))
        return errorResponse (402, "This master has not been paid for.");

    HttpResponse r;
    r.contentType = "audio/wav";
    r.bodyFilePath = master.wavPath;
    const auto query = request.queryParameters();
    const auto download = query.find ("download");
    r.headers.emplace_back ("Content-Disposition", (download != query.end() && download->second == "1") ? "attachment; filename=\"master.wav\""
                                                                                                      : "inline; filename=\"master.wav\"");
    return r;
}

HttpResponse Service::previewFile (const std::string& key)
{
    Orders::Master master;
    switch (orders.findMaster (key, &master))
    {
        case Orders::Lookup::unknown: return errorResponse (404, "Unknown master.");
        case Orders::Lookup::expired: return errorResponse (410, "This master has expired.");
        case Orders::Lookup::found:   break;
    }
    HttpResponse r;
    r.contentType = "audio/mpeg";
    r.bodyFilePath = master.mp3Path;
    return r;
}

HttpResponse Service::validateCode (HttpRequest& request, ParsedBody& body)
{
    const json failure = { { "valid", false } };
    if (auto refusal = requireClientJson (request, body, failure))
        return *refusal;

    const std::string code = stringMember (body.value, "code");
    if (code.empty())
        return errorResponse (400, "Enter a discount code.", failure);

    const auto discount = orders.discount (code);
    if (! discount)
        return errorResponse (404, "This discount code is not valid.", failure);

    const int finalCents = discountedCents (discount->percent);
    return jsonResponse (200, { { "valid", true },
                                { "code", discount->code },
                                { "isFree", discount->percent >= 100 },
                                { "percentOff", discount->percent },
                                { "finalCents", finalCents },
                                { "finalLabel", dollars (finalCents) },
                                { "priceCents", priceCents } });
}

HttpResponse Service::redeemCode (HttpRequest& request, ParsedBody& body)
{
    const json failure = { { "ok", false } };
    if (auto refusal = requireClientJson (request, body, failure))
        return *refusal;

    const std::string code = stringMember (body.value, "code");
    const std::string key = stringMember (body.value, "objectKey");
    if (code.empty() || key.empty())
        return errorResponse (400, "code and objectKey are required.", failure);

    const auto discount = orders.discount (code);
    if (! discount)
        return errorResponse (404, "This discount code is not valid.", failure);
    switch (orders.findMaster (key))
    {
        case Orders::Lookup::unknown: return errorResponse (404, "Unknown master.", failure);
        case Orders::Lookup::expired: return errorResponse (410, "This master has expired.", failure);
        case Orders::Lookup::found:   break;
    }
    if (discount->percent < 100)
        return errorResponse (409, "This code does not make the master free.", failure);

    const std::string orderId = orders.redeemFree (discount->code, key);
    logLine ("free order " + orderId + " for " + key);
    return jsonResponse (200, { { "ok", true }, { "freeOrderId", orderId }, { "code", discount->code } });
}

HttpResponse Service::createCheckout (HttpRequest& request, ParsedBody& body)
{
    if (auto refusal = requireClientJson (request, body))
        return *refusal;

    const std::string key = stringMember (body.value, "objectKey");
    if (key.empty())
        return errorResponse (400, "objectKey is required.");

    std::string returnPath = "/master";
    if (body.value.contains ("returnPath"))
    {
        if (! body.value["returnPath"].is_string() || ! isSitePath (body.value["returnPath"].get<std::string>()))
            return errorResponse (400, "returnPath must be a path on this site.");
        returnPath = body.value["returnPath"].get<std::string>();
    }

    switch (orders.findMaster (key))
    {
        case Orders::Lookup::unknown: return errorResponse (404, "Unknown master.");
        case Orders::Lookup::expired: return errorResponse (410, "This master has expired.");
        case Orders::Lookup::found:   break;
    }

    int amount = priceCents;
    const std::string promo = stringMember (body.value, "promoCode");
    if (! promo.empty())
    {
        const auto discount = orders.discount (promo);
        if (! discount)
            return errorResponse (404, "This discount code is not valid.");
        if (discount->percent >= 100)
            return jsonResponse (409, { { "isFree", true } });
        amount = discountedCents (discount->percent);
    }

    const std::string title = firstCharacters (stringMember (body.value, "trackTitle"), maxTitleCharacters);

    const std::string id = orders.createCheckout (key, title, returnPath, amount);
    logLine ("checkout " + id + " for " + key);
    return jsonResponse (200, { { "url", baseUrl() + "/checkout/" + id }, { "sessionId", id }, { "amountCents", amount }, { "currency", "usd" } });
}

HttpResponse Service::verifyCheckout (HttpRequest& request)
{
    const json failure = { { "paid", false } };
    if (auto refusal = requireClient (request, failure))
        return *refusal;

    const auto query = request.queryParameters();
    const auto sessionIt = query.find ("session_id");
    const auto keyIt = query.find ("object_key");
    const std::string id = sessionIt == query.end() ? "" : trim (sessionIt->second);
    const std::string key = keyIt == query.end() ? "" : trim (keyIt->second);
    if (id.empty() || key.empty())
        return errorResponse (400, "session_id and object_key are required.", failure);

    const auto c = orders.checkout (id);
    if (! c || c->objectKey != key)
        return errorResponse (404, "Unknown checkout session.", failure);

    switch (c->status)
    {
        case Orders::Checkout::Status::paid:
            return jsonResponse (200, { { "paid", true }, { "sessionId", c->id }, { "email", c->email }, { "status", "paid" } });
        case Orders::Checkout::Status::canceled:
            return jsonResponse (200, { { "paid", false }, { "sessionId", c->id }, { "status", "canceled" } });
        case Orders::Checkout::Status::open:
            break;
    }
    return jsonResponse (200, { { "paid", false }, { "sessionId", c->id }, { "status", "open" } });
}

HttpResponse Service::checkoutPage (const std::string& id)
{
    const auto c = orders.checkout (id);
    if (! c)
        return htmlResponse (404, "Checkout", "<h1>Checkout not found</h1><p class=\"muted\">This checkout link is not valid.</p>");

    const std::string title = c->title.empty() ? "Your master" : c->title;
    if (c->status == Orders::Checkout::Status::paid)
        return htmlResponse (200, "Checkout", "<h1>Already paid</h1><p>" + escapeHtml (title) + "</p>");
    if (c->status == Orders::Checkout::Status::canceled)
        return htmlResponse (200, "Checkout", "<h1>Checkout canceled</h1><p>" + escapeHtml (title) + "</p>");

    const std::string action = "/checkout/" + escapeHtml (c->id);
    return htmlResponse (200, "Checkout",
                         "<h1>Quorvane Master</h1><p>" + escapeHtml (title) + "</p><p><strong>" + dollars (c->amountCents)
                             + "</strong> <span class=\"muted\">USD</span></p>"
                               "<form method=\"post\" action=\""
                             + action + "/pay\"><label>E-mail<br><input type=\"email\" name=\"email\" value=\"" + defaultEmail
                             + "\"></label><br><button id=\"pay\" type=\"submit\">Pay</button></form>"
                               "<form method=\"post\" action=\""
                             + action + "/cancel\"><button id=\"cancel\" type=\"submit\">Cancel</button></form>"
                                        "<p class=\"muted\">Local test checkout: no card is charged.</p>");
}

HttpResponse Service::checkoutAction (HttpRequest& request, const std::string& id, bool pay)
{
    const auto c = orders.checkout (id);
    if (! c)
        return htmlResponse (404, "Checkout", "<h1>Checkout not found</h1>");

    auto backTo = [&] (const std::string& query) {
        HttpResponse r = htmlResponse (303, "Checkout", "<p>Returning to Quorvane…</p>");
        const char separator = c->returnPath.find ('?') == std::string::npos ? '?' : '&';
        r.headers.emplace_back ("Location", baseUrl() + c->returnPath + separator + query);
        return r;
    };
    const std::string success = "checkout=success&session_id=" + c->id;

    if (pay)
    {
        std::string email = defaultEmail;
        if (mediaType (request.header ("content-type")) == "application/x-www-form-urlencoded")
        {
            HttpRequest form;
            form.query = request.body;
            const auto fields = form.queryParameters();
            if (const auto it = fields.find ("email"); it != fields.end() && isPlausibleEmail (trim (it->second)))
                email = trim (it->second);
        }
        if (orders.pay (id, email) == Orders::Change::conflict)
            return htmlResponse (409, "Checkout", "<h1>Checkout canceled</h1><p>This checkout was canceled and cannot be paid.</p>");
        logLine ("checkout " + id + " paid");
        return backTo (success);
    }

    if (orders.cancel (id) == Orders::Change::conflict)
        return backTo (success);
    logLine ("checkout " + id + " canceled");
    return backTo ("checkout=canceled");
}

HttpResponse Service::returnPage (HttpRequest& request)
{
    const auto query = request.queryParameters();
    const auto it = query.find ("checkout");
    const std::string state = it == query.end() ? "" : it->second;
    if (state == "success")
        return htmlResponse (200, "Quorvane Master", "<h1>Payment received</h1><p>Return to Quorvane Master to save your master.</p>");
    if (state == "canceled" || state == "cancelled")
        return htmlResponse (200, "Quorvane Master", "<h1>Checkout canceled</h1><p>Nothing was charged. Return to Quorvane Master.</p>");
    return htmlResponse (200, "Quorvane Master", "<h1>Quorvane Master</h1>");
}

//==============================================================================
HttpResponse Service::testControl (HttpRequest& request)
{
    const std::string& path = request.path;
    const std::string& method = request.method;

    if (path == "/__test/journal")
    {
        if (method == "GET")
        {
            const auto query = request.queryParameters();
            std::int64_t since = 0;
            if (const auto it = query.find ("since"); it != query.end())
                since = std::atoll (it->second.c_str());
            return jsonResponse (200, journal.since (since));
        }
        if (method == "DELETE")
        {
            journal.clear();
            return jsonResponse (200, { { "ok", true } });
        }
        return errorResponse (405, "Method not allowed.");
    }

    if (path == "/__test/fault")
    {
        if (method == "DELETE")
            return jsonResponse (200, { { "ok", true }, { "cleared", faults.clear() } });
        if (method != "POST")
            return errorResponse (405, "Method not allowed.");

        const json value = parseJsonText (request.body);
        if (! value.is_object() || ! value.contains ("path") || ! value["path"].is_string() || value["path"].get<std::string>().empty()
            || value["path"].get<std::string>()[0] != '/')
            return errorResponse (400, "A fault rule needs a \"path\" beginning with \"/\".");

        std::string ruleMethod;
        if (value.contains ("method"))
        {
            if (! value["method"].is_string())
                return errorResponse (400, "\"method\" must be a string.");
            ruleMethod = value["method"].get<std::string>();
        }

        int times = 1;
        if (value.contains ("times"))
        {
            if (! value["times"].is_number_integer() || value["times"].get<long long>() < 0 || value["times"].get<long long>() > 1000000)
                return errorResponse (400, "\"times\" must be an integer from 0 to 1000000.");
            times = value["times"].get<int>();
        }

        std::string problem;
        auto fault = parseFault (value, problem);
        if (! fault)
            return errorResponse (400, problem);

        const int id = faults.add (value["path"].get<std::string>(), ruleMethod, times, *fault);
        return jsonResponse (200, { { "ok", true }, { "id", id } });
    }

    if (path == "/__test/release" && method == "POST")
        return jsonResponse (200, { { "ok", true }, { "released", faults.release() } });

    if (path == "/__test/reset" && method == "POST")
    {
        faults.clear();
        journal.clear();
        faults.release();
        return jsonResponse (200, { { "ok", true } });
    }

    return errorResponse (404, "Not found.");
}
} // namespace quorvane::standin
