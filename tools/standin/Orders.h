#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::standin
{
constexpr int priceCents = 900;

struct DiscountCode
{
    std::string code; // upper case
    int percent = 0;  // 1..100; 100 is free
};

// Reads "CODE=PERCENT"; nothing when it is not valid.
std::optional<DiscountCode> parseDiscountCode (const std::string& text);
std::vector<DiscountCode> defaultDiscountCodes();
int discountedCents (int percent);
std::string dollars (int cents); // "$7.20"
std::string isoTime (std::chrono::system_clock::time_point t); // UTC, "2026-12-14T10:00:00Z"

// Masters, checkout sessions and free orders, in memory. Payment is decided here only.
class Orders
{
public:
    using Clock = std::chrono::system_clock;

    enum class Lookup
    {
        found,
        unknown,
        expired
    };

    struct Master
    {
        std::string key;
        std::string title;
        std::string wavPath;
        std::string mp3Path;
        Clock::time_point expires;
        bool filesRemoved = false;
    };

    struct Checkout
    {
        enum class Status
        {
            open,
            paid,
            canceled
        };

        std::string id;
        std::string objectKey;
        std::string title;
        std::string returnPath;
        int amountCents = priceCents;
        Status status = Status::open;
        std::string email;
    };

    explicit Orders (std::vector<DiscountCode> codes);

    std::optional<DiscountCode> discount (const std::string& code) const; // trimmed, any case

    void addMaster (Master master);
    Lookup findMaster (const std::string& key, Master* out = nullptr) const;

    // The free order of (code, master), made on first use.
    std::string redeemFree (const std::string& code, const std::string& key);

    std::string createCheckout (const std::string& key, const std::string& title, const std::string& returnPath, int amountCents);
    std::optional<Checkout> checkout (const std::string& id) const;

    enum class Change
    {
        done,
        unknown,
        conflict
    };
    Change pay (const std::string& id, const std::string& email);
    Change cancel (const std::string& id);

    // Paid by this free order or this checkout session (either may be empty).
    bool isPaidBy (const std::string& key, const std::string& freeOrderId, const std::string& sessionId) const;
    bool isPaid (const std::string& key) const;

    // Deletes the files of expired masters; their records stay, so they answer "expired".
    void sweepExpired();

private:
    mutable std::mutex lock;
    std::vector<DiscountCode> codes;
    std::map<std::string, Master> masters;
    std::map<std::string, Checkout> checkouts;
    std::map<std::string, std::string> freeOrders;       // free order id -> master key
    std::map<std::string, std::string> freeOrderByPair;  // code + "/" + key -> free order id
};
} // namespace quorvane::standin
