#pragma once

#include "tools/standin/HttpServer.h"
#include "tools/standin/Orders.h"
#include "tools/standin/TestControls.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace quorvane::standin
{
struct ParsedBody;

// The stand-in's endpoints: mastering and analysis service, payment API, checkout and return
// pages, and the test controls (see README).
class Service : public HttpHandler
{
public:
    struct Config
    {
        std::string directory; // holds uploads/, masters/, previews/
        bool testControls = false;
        std::vector<DiscountCode> discounts = defaultDiscountCodes();
        int concurrentJobs = 2;
    };

    explicit Service (Config config);

    // The port the server listens on, for the absolute addresses the service hands out.
    void setPort (int port);
    std::string baseUrl() const;
    std::string uploadsDirectory() const;

    BodyPlan planBody (HttpRequest& request) override;
    Reply handle (HttpRequest& request) override;
    HttpResponse refused (HttpRequest& request, int status, const std::string& message) override;
    void dropped (HttpRequest& request) override;

private:
    HttpResponse route (HttpRequest& request, ParsedBody& body);
    HttpResponse testControl (HttpRequest& request);

    HttpResponse postMaster (HttpRequest& request, ParsedBody& body);
    HttpResponse postUpload (HttpRequest& request, ParsedBody& body);
    HttpResponse downloadLink (HttpRequest& request, ParsedBody& body);
    HttpResponse masterFile (HttpRequest& request, const std::string& key);
    HttpResponse previewFile (const std::string& key);
    HttpResponse validateCode (HttpRequest& request, ParsedBody& body);
    HttpResponse redeemCode (HttpRequest& request, ParsedBody& body);
    HttpResponse createCheckout (HttpRequest& request, ParsedBody& body);
    HttpResponse verifyCheckout (HttpRequest& request);
    HttpResponse checkoutPage (const std::string& id);
    HttpResponse checkoutAction (HttpRequest& request, const std::string& id, bool pay);
    HttpResponse returnPage (HttpRequest& request);

    std::int64_t journalRequest (const HttpRequest& request, const ParsedBody* body);
    bool isTestPath (const HttpRequest& request) const;

    // At most `concurrentJobs` decodes at once: they hold whole tracks in memory.
    class JobGate
    {
    public:
        explicit JobGate (int slots) : freeSlots (slots) {}

        // Holds one slot while it lives, also when the job throws.
        class Slot
        {
        public:
            explicit Slot (JobGate& g) : gate (g) { gate.acquire(); }
            ~Slot() { gate.release(); }
            Slot (const Slot&) = delete;
            Slot& operator= (const Slot&) = delete;

        private:
            JobGate& gate;
        };

    private:
        void acquire();
        void release();

        std::mutex lock;
        std::condition_variable changed;
        int freeSlots;
    };

    Config config;
    int port = 0;
    Orders orders;
    FaultBoard faults;
    Journal journal;
    JobGate jobs;
};
} // namespace quorvane::standin
